#!/bin/sh
# Builds the emulator program "emulate" from emul.c beside this script. It links the audio
# layer libbass.so of the same folder and finds it there at run time ($ORIGIN), wherever the
# program folder lies. An old program is removed first, so a failed build leaves none to run.
#
# The user waits for this build after pressing Play, and the C compiler is nearly all of the
# wait. tcc builds the largest preset's emul.c in some 15 ms, where cc takes 300, and its program
# plays the same samples as cc's: the blocks compute in integers only, and tcc neither assumes
# that signed arithmetic cannot overflow (cc's -fwrapv) nor puts its own code in place of calls
# to library functions (cc's -fno-builtin). Where tcc is missing or refuses the file (a construct
# it does not know), cc -O1 builds it: -O1 builds in about 0.7 of the time of -O2 and the program
# runs as fast, and the gold linker links in a fraction of the default linker's time. Where gold
# is missing the default linker serves.
#
# Nothing is started to find the folder: $0 is the path this script was started by.
case $0 in
*/*) cd -P -- "${0%/*}" || exit 1 ;;
*) cd -P . || exit 1 ;;
esac
here=$PWD
rm -f "$here/emulate" || exit 1

# tcc's messages are shown only when its program is the one built: when cc takes over, its
# own messages tell what is wrong, if anything.
if command -v tcc >/dev/null 2>&1; then
    if log=$(tcc -o "$here/emulate" "$here/emul.c" -L"$here" -lbass -Wl,-rpath,'$ORIGIN' 2>&1) &&
        [ -x "$here/emulate" ]; then
        [ -z "$log" ] || printf '%s\n' "$log"
        exit 0
    fi
    rm -f "$here/emulate" || exit 1
fi

linker=""
if command -v ld.gold >/dev/null 2>&1; then
    linker="-fuse-ld=gold"
fi
if ! cc -O1 -fwrapv -fno-builtin $linker -o "$here/emulate" "$here/emul.c" \
        -L"$here" -lbass -Wl,-rpath,'$ORIGIN'; then
    rm -f "$here/emulate"
    echo "compile.sh: the emulator program could not be built" >&2
    exit 1
fi
exit 0
