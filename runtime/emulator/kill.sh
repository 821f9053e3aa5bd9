#!/bin/sh
# Ends the emulator programs started from this program folder (compile/emulator/emulate and
# the prebuilt preset programs in presets/emulator/) whose editor is gone. A process is matched
# by the path of its executable, so programs of the same name elsewhere are left alone. Another
# editor may be running from this folder and playing: a program whose input its parent still
# holds belongs to a live editor and plays on.
#
# The editor waits for this script at start, with hundreds of processes running, so the scan
# starts nothing per process: the shell itself reads each process's name, and only a process
# named like one of our programs has its executable looked at. Nor does it start anything to
# find its folder ($0 is the path it was started by): on a busy machine each start costs
# milliseconds.
case $0 in
*/*) cd -P -- "${0%/*}" || exit 1 ;;
*) cd -P . || exit 1 ;;
esac
here=$PWD
cd -P ../.. || exit 1
root=$PWD
own="$here/emulate"
presets="$root/presets/emulator"

# "/emulate/" and "/NAME/" for each preset program. The kernel keeps the first 15 bytes of a
# program's name, so a process name is matched as the start of one of these.
names="/emulate/"
for program in "$presets"/*; do
    [ -f "$program" ] && names="$names${program##*/}/"
done

# Succeeds when process $1 runs one of our programs. A program replaced on disk while it runs
# shows its old path with " (deleted)" appended.
ours() {
    exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 1
    exe=${exe%" (deleted)"}
    [ "$exe" = "$own" ] || [ "${exe%/*}" = "$presets" ]
}

# Succeeds when process $1 reads its input from a pipe that its parent holds: its editor is
# alive. An editor that is gone has closed its end, and its programs have another parent.
hosted() {
    input=$(readlink "/proc/$1/fd/0" 2>/dev/null) || return 1
    case $input in
    pipe:*) ;;
    *) return 1 ;;
    esac
    parent=""
    while IFS= read -r line; do
        case $line in
        PPid:*)
            parent=${line#PPid:}
            break
            ;;
        esac
    done <"/proc/$1/status"
    parent=${parent#"${parent%%[0-9]*}"}
    case $parent in
    "" | 0 | 1) return 1 ;;
    esac
    case $(ls -l "/proc/$parent/fd" 2>/dev/null) in
    *" -> $input"*) return 0 ;;
    esac
    return 1
}

# Error output goes for the whole loop: a process may end before its name is read.
pids=""
for entry in /proc/[0-9]*; do
    name=""
    IFS= read -r name <"$entry/comm"
    case $name in
    "") continue ;;
    esac
    case $names in
    *"/$name"*) ;;
    *) continue ;;
    esac
    pid=${entry#/proc/}
    if ours "$pid" && ! hosted "$pid"; then
        pids="$pids $pid"
    fi
done 2>/dev/null
[ -n "$pids" ] || exit 0

for pid in $pids; do
    kill "$pid" 2>/dev/null
done

# Give them a moment to end on their own, then force the ones still running.
tries=0
while [ "$tries" -lt 20 ]; do
    alive=""
    for pid in $pids; do
        if ours "$pid"; then
            alive="$alive $pid"
        fi
    done
    [ -n "$alive" ] || exit 0
    pids=$alive
    sleep 0.1
    tries=$((tries + 1))
done
for pid in $pids; do
    kill -s KILL "$pid" 2>/dev/null
done
exit 0
