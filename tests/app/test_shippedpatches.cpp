// The tutorials and examples shipped beside the editor. The tutorials and the examples made
// here are built with the editor's own document and save code and must be the committed
// files byte for byte. Every shipped patch, made here or not, opens from its menu with all its
// blocks bound, builds, and plays through the real emulator (audio to a file) once the
// control values its comment asks for are set.
//
// After a change to a block they use, remake the committed files by running this test with
// KL_SHIPPED_OUT set to a folder: the patches it makes are copied there as
// tutorials/<folder>/<name>.ktl and examples/<folder>/<name>.ktl (the layout of data/).
#include "Emulator.h"
#include "MainWindow.h"
#include "MessageCapture.h"
#include "ModalDriver.h"
#include "PatchBuilder.h"
#include "PatchDocument.h"
#include "PatchFile.h"
#include "Preferences.h"
#include "ShippedPatches.h"
#include "StartupResources.h"
#include "TempProgramDir.h"
#include "TestMain.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Frames per second of the file sink. At 4 bytes a frame that is 80000 bytes a second, and the
// half second waited for before the controls are set is 40000 bytes.
const int rate = 20000;

// A comment's text: the canvas does not wrap lines, so each is kept short.
QString lines(const QStringList& text)
{
    // The comments are rich text, and the strings are joined with <br>, so an empty string between
    // two lines leaves a blank line.
    return text.join(QLatin1String("<br>"));
}
// Bytes of the file sink per second: 16-bit stereo frames.
const qint64 bytesPerSecond = 4 * rate;

// ---- Tutorials ----

void firstSound(PatchBuilder& b)
{
    // block() returns a number that the cables use. cable(from, output, to, input) joins sockets
    // by index, so Split's outputs 0 and 1 feed the Audio Output's two inputs, one to each side.
    const int sine = b.block("Sine Oscillator", 0, 0);
    const int split = b.block("Split", 150, 0);
    const int out = b.block("Audio Output", 240, 0);
    b.cable(sine, 0, split, 0);
    b.cable(split, 0, out, 0);
    b.cable(split, 1, out, 1);
    // Placed below the blocks, at y 60.
    b.comment(0, 60,
              lines({
                  "<b>1 First Sound</b>",
                  "A patch is blocks joined by cables. The Sine Oscillator",
                  "makes a tone; Split sends it to both sides of the",
                  "Audio Output, the patch's loudspeaker.",
                  "",
                  "Press Play (the green triangle in the tool bar, or",
                  "Ctrl+Return): a steady tone at 440 Hz. Press it again",
                  "to stop.",
                  "",
                  "Select the Sine Oscillator, type 220 as its Frequency",
                  "in the Inspector and play again: an octave lower.",
                  "",
                  "Next, drag a Saw Oscillator from the Browser's",
                  "Generators onto the canvas and draw a cable from its",
                  "output to the input of Split, in place of the sine's.",
              }));
}

void knobsAndSwitches(PatchBuilder& b)
{
    // As wired here, the Controls outputs are 0 for Knob 1, 1 for Knob 2 and 2 for Switch 1.
    const int controls = b.block("Controls", 0, 37);
    // With variable 1 as the offset and variable 2 as the range, 110 + knob x 770 runs from 110 to
    // 880 Hz, the span the comment promises.
    const int pitch = b.block("Knob Map", 110, 0, {{1, "110"}, {2, "770"}});
    // Left at its defaults; Knob 2 sets the level through it.
    const int volume = b.block("Knob Map", 110, 75);
    const int saw = b.block("Saw Oscillator", 222, 0);
    const int onOff = b.block("Multiply", 357, 0);
    const int level = b.block("Multiply", 300, 75);
    const int split = b.block("Split", 400, 75);
    const int out = b.block("Audio Output", 475, 75);
    b.cable(controls, 0, pitch, 0);
    b.cable(controls, 1, volume, 0);
    // Switch 1 multiplies the saw, so the patch is silent until the switch is on. Its table row
    // sets Switch 1 and Knob 2 and marks it silent before.
    b.cable(controls, 2, onOff, 1);
    b.cable(pitch, 0, saw, 0);
    b.cable(saw, 0, onOff, 0);
    b.cable(onOff, 0, level, 0);
    b.cable(volume, 0, level, 1);
    b.cable(level, 0, split, 0);
    b.cable(split, 0, out, 0);
    b.cable(split, 1, out, 1);
    b.comment(0, 135,
              lines({
                  "<b>2 Knobs and Switches</b>",
                  "The Controls block brings in the device's two knobs and",
                  "two switches; while a patch plays, the Emulator panel",
                  "on the right shows them.",
                  "",
                  "Press Play: silence, because Switch 1 is off. Click",
                  "Switch 1 to turn it on, then turn Knob 2 up: a buzzing",
                  "saw, louder as the knob turns.",
                  "",
                  "Knob 1 sets the pitch from 110 to 880 Hz: a Knob Map",
                  "gives Offset + knob x Range.",
                  "",
                  "A switch gives 0 or 1 and a knob 0 to 1: multiplying a",
                  "sound by them turns it on and off or sets its level.",
              }));
}

void envelopeOnAGate(PatchBuilder& b)
{
    const int controls = b.block("Controls", 0, 37);
    // 0.005 + knob x 1 gives an attack of 0.005 to 1.005 s; the release map below gives 0.05 to
    // 2.05 s.
    const int attack = b.block("Knob Map", 110, 0, {{1, "0.005"}, {2, "1"}});
    const int release = b.block("Knob Map", 222, 0, {{1, "0.05"}, {2, "2"}});
    // Variable 0 holds the frequency, here 330 Hz.
    const int osc = b.block("Triangle Oscillator", 330, 0, {{0, "330"}});
    const int env = b.block("ADSR Envelope", 170, 75);
    const int amp = b.block("Multiply", 310, 75);
    const int split = b.block("Split", 400, 75);
    const int out = b.block("Audio Output", 470, 75);
    b.cable(controls, 0, attack, 0);
    b.cable(controls, 1, release, 0);
    // Switch 1 is the envelope's gate on input 0; inputs 1 and 4 take the attack and release
    // times.
    b.cable(controls, 2, env, 0);
    b.cable(attack, 0, env, 1);
    b.cable(release, 0, env, 4);
    b.cable(osc, 0, amp, 0);
    b.cable(env, 0, amp, 1);
    b.cable(amp, 0, split, 0);
    b.cable(split, 0, out, 0);
    b.cable(split, 1, out, 1);
    b.comment(0, 135,
              lines({
                  "<b>3 Envelope on a Gate</b>",
                  "An envelope shapes the loudness of a note. Switch 1 is",
                  "its gate: on starts the note, off ends it.",
                  "",
                  "Press Play, then turn Switch 1 on: the note rises",
                  "(Attack), falls back a little (Decay) and holds",
                  "(Sustain, 0.6). Turn the switch off: it fades out",
                  "(Release).",
                  "",
                  "Knob 1: the attack time, up to 1 s, for a slow swell.",
                  "Knob 2: the release time, up to 2 s, for a long fade.",
                  "",
                  "Try the AD Envelope for plucked, percussive notes: it",
                  "plays its whole shape from the start of the gate.",
              }));
}

void filters(PatchBuilder& b)
{
    const int controls = b.block("Controls", 0, 37);
    // 200 + knob x 2800 sweeps the cutoff from 200 to 3000 Hz. The table row sets Knob 1 to 1024
    // before the sound is measured.
    const int cutoff = b.block("Knob Map", 110, 0, {{1, "200"}, {2, "2800"}});
    // The resonance runs from 0 to 0.8.
    const int resonance = b.block("Knob Map", 222, 0, {{1, "0"}, {2, "0.8"}});
    const int saw = b.block("Saw Oscillator", 330, 0, {{0, "110"}});
    const int filter = b.block("Low-Pass Filter", 250, 75);
    const int split = b.block("Split", 390, 75);
    const int out = b.block("Audio Output", 460, 75);
    b.cable(controls, 0, cutoff, 0);
    b.cable(controls, 1, resonance, 0);
    b.cable(saw, 0, filter, 0);
    b.cable(cutoff, 0, filter, 1);
    b.cable(resonance, 0, filter, 2);
    b.cable(filter, 0, split, 0);
    b.cable(split, 0, out, 0);
    b.cable(split, 1, out, 1);
    b.comment(0, 135,
              lines({
                  "<b>4 Filters</b>",
                  "A filter takes away part of a sound. The Low-Pass",
                  "Filter lets the low frequencies of the saw through and",
                  "takes away those above its Cutoff.",
                  "",
                  "Press Play: a dark, muffled buzz. Turn Knob 1 up: the",
                  "cutoff rises from 200 to 3000 Hz and the sound opens",
                  "up and brightens.",
                  "",
                  "Knob 2: the resonance, 0 to 0.8, a whistling peak at",
                  "the cutoff; with it up, sweep Knob 1 again.",
                  "",
                  "Try the High-Pass Filter in its place (it keeps the",
                  "highs: thin and buzzy), or the Band-Pass Filter.",
              }));
}

void sequencing(PatchBuilder& b)
{
    const int controls = b.block("Controls", 0, 37);
    // 90 + knob x 90 gives 90 to 180 BPM.
    const int tempo = b.block("Knob Map", 110, 0, {{1, "90"}, {2, "90"}});
    const int master = b.block("Master Clock", 222, 0);
    // Track variables: 2 notes, 6 gate length, 7 values.
    const int track =
        b.block("Sequencer Track", 347, 0,
                {{2, "8"}, {6, "0.5"}, {7, "220,261.6,329.6,392,329.6,261.6,196,246.9"}});
    const int osc = b.block("Triangle Oscillator", 491, 0);
    const int env = b.block("AD Envelope", 230, 75, {{1, "0.005"}, {2, "0.25"}});
    const int amp = b.block("Multiply", 354, 75);
    const int split = b.block("Split", 449, 75);
    const int out = b.block("Audio Output", 520, 75);
    b.cable(controls, 0, tempo, 0);
    // Switch 1 goes to the clock's Run input, so nothing plays until it is on. The table row sets
    // it and marks the patch silent before.
    b.cable(controls, 2, master, 1);
    b.cable(tempo, 0, master, 0);
    b.cable(master, 0, track, 0);
    // Track output 1 carries the note's frequency to the oscillator, and output 2 carries its gate
    // to the envelope.
    b.cable(track, 1, osc, 0);
    b.cable(track, 2, env, 0);
    b.cable(osc, 0, amp, 0);
    b.cable(env, 0, amp, 1);
    b.cable(amp, 0, split, 0);
    b.cable(split, 0, out, 0);
    b.cable(split, 1, out, 1);
    b.comment(0, 135,
              lines({
                  "<b>5 Sequencing</b>",
                  "The Master Clock counts bars of four beats at its",
                  "Tempo. A Sequencer Track, its Link fed from the clock,",
                  "plays its Values one after the other in time with it",
                  "and opens its Gate for each.",
                  "",
                  "Press Play, then turn Switch 1 on: the switch is the",
                  "clock's Run input, and the track plays its eight notes",
                  "as eighth notes (Notes 8) through the envelope. Switch",
                  "it off and the clock stops where it is.",
                  "",
                  "Knob 1: the tempo, 90 to 180 BPM.",
                  "",
                  "Select the track and edit its Values in the Inspector",
                  "(frequencies in Hz, separated by commas), or set Notes",
                  "to 4 for quarter notes. A second track fed from this",
                  "one's Link plays along: see the example Two Tracks.",
              }));
}

void savingCustomBlocks(PatchBuilder& b)
{
    const int controls = b.block("Controls", 0, 37);
    // 1 + knob x 10 gives 1 to 11 times a second.
    const int speed = b.block("Knob Map", 110, 0, {{1, "1"}, {2, "10"}});
    const int saw = b.block("Saw Oscillator", 222, 0, {{0, "220"}});
    // This block is not among the shipped blocks. madeByTheEditor points the custom blocks folder
    // at the one holding tutorial_tremolo.xml before making the window, so this name resolves.
    const int tremolo = b.block("Tutorial Tremolo", 170, 75);
    const int split = b.block("Split", 313, 75);
    const int out = b.block("Audio Output", 384, 75);
    b.cable(controls, 0, speed, 0);
    b.cable(speed, 0, tremolo, 1);
    b.cable(saw, 0, tremolo, 0);
    b.cable(tremolo, 0, split, 0);
    b.cable(split, 0, out, 0);
    b.cable(split, 1, out, 1);
    b.comment(0, 135,
              lines({
                  "<b>6 Saving Custom Blocks</b>",
                  "Tutorial Tremolo is not one of the editor's own blocks:",
                  "it was written as a block file of its own and travels",
                  "inside this patch, so the patch opens on any computer.",
                  "",
                  "Press Play: a saw that swells and fades. Knob 1: the",
                  "speed of the tremolo, 1 to 11 times a second.",
                  "",
                  "To carry your own blocks with a patch, save it with",
                  "File, Save As and tick <i>Include custom blocks</i> in the",
                  "save dialog.",
                  "",
                  "To add a carried block to your library, select it and",
                  "press <i>Save Block</i> in the Inspector. With <i>Save in",
                  "users folder</i> ticked it goes straight into the custom",
                  "blocks folder set in Edit, Options.",
              }));
}

// ---- Examples ----

void drumMachine(PatchBuilder& b)
{
    const int controls = b.block("Controls", 0, 0);
    // 360 + knob x 240 ticks per minute. With four ticks to a beat that is 90 to 150 BPM, as the
    // comment says: 360 / 4 = 90 and 600 / 4 = 150.
    const int tempo = b.block("Knob Map", 0, 70, {{1, "360"}, {2, "240"}});
    const int hatPitch = b.block("Knob Map", 0, 210, {{1, "300"}, {2, "400"}});
    const int metro = b.block("Metronome", 108, 70);
    // Split 4 hands each metronome tick to all four sequencers, so they step together.
    const int clock = b.block("Split 4", 108, 140);
    // Step Sequencer variables: 5 steps.
    const int kickSteps = b.block("Step Sequencer", 224, 0, {{5, "1,0,0,0"}});
    // Eight steps with a hit on the fifth, on the same clock as the kick's four steps and the
    // clap's sixteen.
    const int snareSteps = b.block("Step Sequencer", 224, 70, {{5, "0,0,0,0,1,0,0,0"}});
    const int hatSteps = b.block("Step Sequencer", 224, 140, {{5, "0,0,1,0"}});
    // Sixteen steps, with hits on the thirteenth and fifteenth.
    const int clapSteps =
        b.block("Step Sequencer", 224, 210, {{5, "0,0,0,0,0,0,0,0,0,0,0,0,1,0,1,0"}});
    const int kick = b.block("Kick", 364, 0);
    const int snare = b.block("Snare", 364, 70);
    const int hat = b.block("House Hat", 364, 140);
    // The clap's trigger is multiplied by Switch 1, so the clap sounds only with the switch on;
    // the table row turns the switch on.
    const int clapOn = b.block("Multiply", 364, 210);
    const int clap = b.block("Clap", 474, 210);
    // The drums are cabled to inputs 0, 2, 4 and 6, and variables 1, 3, 5 and 7 are set to 0.8,
    // 0.6, 0.4 and 0.6.
    const int mix = b.block("Mix 4", 474, 70, {{1, "0.8"}, {3, "0.6"}, {5, "0.4"}, {7, "0.6"}});
    const int split = b.block("Split", 474, 140);
    const int out = b.block("Audio Output", 545, 140);
    b.cable(controls, 0, tempo, 0);
    b.cable(controls, 1, hatPitch, 0);
    b.cable(controls, 2, clapOn, 1);
    b.cable(tempo, 0, metro, 1);
    b.cable(metro, 0, clock, 0);
    b.cable(clock, 0, kickSteps, 0);
    b.cable(clock, 1, snareSteps, 0);
    b.cable(clock, 2, hatSteps, 0);
    b.cable(clock, 3, clapSteps, 0);
    b.cable(kickSteps, 1, kick, 0);
    b.cable(snareSteps, 1, snare, 0);
    b.cable(hatSteps, 1, hat, 0);
    b.cable(hatPitch, 0, hat, 2);
    b.cable(clapSteps, 1, clapOn, 0);
    b.cable(clapOn, 0, clap, 0);
    b.cable(kick, 0, mix, 0);
    b.cable(snare, 0, mix, 2);
    b.cable(hat, 0, mix, 4);
    b.cable(clap, 0, mix, 6);
    b.cable(mix, 0, split, 0);
    b.cable(split, 0, out, 0);
    b.cable(split, 1, out, 1);
    b.comment(0, 270,
              lines({
                  "<b>Drum Machine</b>",
                  "Four sample players, Kick, Snare, House Hat and Clap,",
                  "play their recorded sounds when triggered: here by four",
                  "Step Sequencers that one Metronome clocks on sixteenth",
                  "notes. In each sequencer's Steps, 1 is a hit and 0 a rest.",
                  "",
                  "Knob 1: the tempo, 90 to 150 BPM.",
                  "Knob 2: the hat's Speed, 300 to 700 Hz: its pitch.",
                  "Switch 1: adds the clap.",
                  "",
                  "Edit the Steps in the Inspector for other rhythms, or",
                  "change a player's Speed for a higher or lower drum.",
              }));
}

void organScale(PatchBuilder& b)
{
    const int controls = b.block("Controls", 0, 37);
    // 120 + knob x 240 ticks per minute gives 2 to 6 notes a second.
    const int tempo = b.block("Knob Map", 110, 0, {{1, "120"}, {2, "240"}});
    // 0 + knob x 12 semitones, which Floor brings down to a whole number.
    const int transpose = b.block("Knob Map", 110, 75, {{1, "0"}, {2, "12"}});
    const int whole = b.block("Floor", 218, 75);
    const int metro = b.block("Metronome", 218, 0);
    // One tick both steps the sequencer and opens the Timed Gate.
    const int tick = b.block("Split", 334, 0);
    const int steps = b.block("Step Sequencer", 405, 0, {{5, "60,62,64,65,67,69,71,72"}});
    const int gate = b.block("Timed Gate", 405, 75, {{3, "0.15"}});
    // The step's note plus the whole transposition: 64 with a transpose of 5 gives 69.
    const int note = b.block("Add", 545, 0);
    const int pitch = b.block("Note to Frequency", 110, 150);
    const int organ = b.block("Organ Cycle", 269, 150);
    const int env = b.block("AD Envelope", 520, 75, {{1, "0.01"}, {2, "0.4"}});
    const int amp = b.block("Multiply", 388, 150);
    const int split = b.block("Split", 483, 150);
    const int out = b.block("Audio Output", 554, 150);
    b.cable(controls, 0, tempo, 0);
    b.cable(controls, 1, transpose, 0);
    b.cable(transpose, 0, whole, 0);
    b.cable(tempo, 0, metro, 1);
    b.cable(metro, 0, tick, 0);
    b.cable(tick, 0, steps, 0);
    b.cable(tick, 1, gate, 0);
    b.cable(steps, 0, note, 0);
    b.cable(whole, 0, note, 1);
    b.cable(note, 0, pitch, 0);
    // The frequency goes to the Organ Cycle's input 2.
    b.cable(pitch, 0, organ, 2);
    b.cable(gate, 0, env, 0);
    b.cable(organ, 0, amp, 0);
    b.cable(env, 0, amp, 1);
    b.cable(amp, 0, split, 0);
    b.cable(split, 0, out, 0);
    b.cable(split, 1, out, 1);
    b.comment(0, 210,
              lines({
                  "<b>Organ Scale</b>",
                  "A Step Sequencer plays note numbers (60 is middle C) up",
                  "the scale of C major. Note to Frequency turns each into",
                  "its pitch in hertz for the Organ Cycle, a sample player",
                  "that loops one recorded cycle of an organ tone. A Timed",
                  "Gate holds each tick of the Metronome open long enough",
                  "for the envelope.",
                  "",
                  "Knob 1: the speed, 2 to 6 notes a second.",
                  "Knob 2: transposes by 0 to 12 semitones, in whole steps",
                  "(Floor).",
                  "",
                  "Try another cycle, such as the Reed Cycle, or Fine Note",
                  "to Frequency for notes between the semitones.",
              }));
}

void autoPan(PatchBuilder& b)
{
    const int controls = b.block("Controls", 0, 0);
    const int saw = b.block("Saw Oscillator", 105, 0, {{0, "220"}});
    const int pulse = b.block("Pulse Oscillator", 236, 0, {{0, "330"}});
    // A 0.5 Hz triangle for the sweep; the Map Range below takes -0.5 to 0.5 onto 0 to 1.
    const int lfo = b.block("Triangle Oscillator", 0, 75, {{0, "0.5"}});
    const int blend = b.block("Crossfade", 375, 0);
    // Map Range variables: 1 from low, 2 from span, 3 to low, 4 to span.
    const int position = b.block("Map Range", 154, 75, {{1, "-0.5"}, {2, "1"}, {3, "0"}, {4, "1"}});
    // Its inputs are Knob 1 on 0, the mapped triangle on 1 and Switch 1 as the position on 2, so
    // the switch chooses between the knob and the sweep.
    const int choose = b.block("Crossfade", 278, 75);
    const int pan = b.block("Pan", 383, 75);
    const int out = b.block("Audio Output", 450, 75);
    b.cable(controls, 0, choose, 0);
    b.cable(controls, 1, blend, 2);
    b.cable(controls, 2, choose, 2);
    b.cable(saw, 0, blend, 0);
    b.cable(pulse, 0, blend, 1);
    b.cable(lfo, 0, position, 0);
    b.cable(position, 0, choose, 1);
    b.cable(blend, 0, pan, 0);
    b.cable(choose, 0, pan, 1);
    b.cable(pan, 0, out, 0);
    // Pan's two outputs go straight to the two sides, so this patch needs no Split.
    b.cable(pan, 1, out, 1);
    b.comment(0, 135,
              lines({
                  "<b>Auto Pan</b>",
                  "Routing blocks send signals where they should go. A",
                  "Crossfade blends a saw and a pulse wave; Pan places the",
                  "blend between left and right.",
                  "",
                  "Knob 2: the blend, saw to pulse.",
                  "Knob 1: the place, left to right.",
                  "Switch 1: hands the place over to a slow triangle wave",
                  "(0.5 Hz, brought to 0 to 1 by Map Range), which sweeps",
                  "the sound from side to side. A second Crossfade does",
                  "the choosing: the switch is its position.",
                  "",
                  "Best heard with headphones.",
              }));
}

void randomMelody(PatchBuilder& b)
{
    const int controls = b.block("Controls", 0, 37);
    // 240 + knob x 240 ticks per minute gives 4 to 8 notes a second.
    const int tempo = b.block("Knob Map", 110, 0, {{1, "240"}, {2, "240"}});
    const int metro = b.block("Metronome", 214, 0);
    const int tick = b.block("Split 4", 326, 0);
    // Random Step variables: 2 choices.
    const int notes = b.block("Random Step", 427, 0, {{2, "57,60,62,64,67,69,72"}});
    // Knob 2 above 0.5 gives 1, and times 12 that raises the note an octave, so 60 becomes 72. The
    // table row sets Knob 2 to 1024.
    const int higher = b.block("Greater Than", 110, 75, {{1, "0.5"}});
    const int octave = b.block("Multiply", 230, 75, {{1, "12"}});
    const int note = b.block("Add", 549, 0);
    const int noteSplit = b.block("Split", 614, 0);
    const int pitch = b.block("Note to Frequency", 110, 150);
    const int print = b.block("Print", 614, 75, {{1, "0.25"}});
    const int osc = b.block("Triangle Oscillator", 265, 150);
    const int accent = b.block("Toggle", 321, 75, {{1, "0.35"}, {2, "1"}});
    const int env = b.block("AD Envelope", 403, 75, {{1, "0"}, {2, "0.2"}});
    const int level = b.block("Multiply", 523, 75);
    const int amp = b.block("Multiply", 415, 150);
    const int split = b.block("Split", 506, 150);
    const int out = b.block("Audio Output", 573, 150);
    b.cable(controls, 0, tempo, 0);
    b.cable(controls, 1, higher, 0);
    b.cable(tempo, 0, metro, 1);
    b.cable(metro, 0, tick, 0);
    b.cable(tick, 0, notes, 0);
    // The same tick picks the note, flips the accent and starts the envelope.
    b.cable(tick, 1, accent, 0);
    b.cable(tick, 2, env, 0);
    b.cable(higher, 0, octave, 0);
    b.cable(notes, 0, note, 0);
    b.cable(octave, 0, note, 1);
    b.cable(note, 0, noteSplit, 0);
    b.cable(noteSplit, 0, pitch, 0);
    b.cable(noteSplit, 1, print, 0);
    b.cable(pitch, 0, osc, 0);
    b.cable(env, 0, level, 0);
    b.cable(accent, 0, level, 1);
    b.cable(osc, 0, amp, 0);
    b.cable(level, 0, amp, 1);
    b.cable(amp, 0, split, 0);
    b.cable(split, 0, out, 0);
    b.cable(split, 1, out, 1);
    b.comment(0, 210,
              lines({
                  "<b>Random Melody</b>",
                  "On every tick of the Metronome, Random Step picks a",
                  "note of a pentatonic scale at random, and Toggle",
                  "switches between a loud and a soft note for a lilting",
                  "accent.",
                  "",
                  "Knob 1: the speed, 4 to 8 notes a second.",
                  "Knob 2: past halfway, Greater Than gives 1 instead of 0;",
                  "multiplied by 12 and added to the note, that is an",
                  "octave up.",
                  "",
                  "The Print block shows the note numbers in the Console",
                  "four times a second while the patch plays.",
              }));
}

// A control value set while a patch plays: index 0 and 1 the knobs, 2 and 3 the switches.
struct Control
{
    int index;
    // Passed to the emulator panel's setControlValue as it stands; the table's rows all use 1024.
    int value;
};

// One row per shipped file; relativePath() builds its place from the kind, folder and name.
struct Shipped
{
    QString kind; // "tutorials" or "examples"
    QString folder;
    QString name;
    void (*build)(PatchBuilder&); // null for patches made by the block tests
    QList<Control> controls;      // as its comment asks
    bool silentBefore;            // no sound until the controls are set
};

const QList<Shipped>& shippedPatches()
{
    // Built once, on first use. A row's position is the data index that both data-driven tests
    // fetch by: six tutorials and eight examples, fourteen rows in all.
    static const QList<Shipped> all{
        {"tutorials", "Getting Started", "1 First Sound", &firstSound, {}, false},
        {"tutorials",
         "Getting Started",
         "2 Knobs and Switches",
         &knobsAndSwitches,
         {{2, 1024}, {1, 1024}},
         true},
        {"tutorials",
         "Getting Started",
         "3 Envelope on a Gate",
         &envelopeOnAGate,
         {{2, 1024}},
         true},
        {"tutorials", "Going Further", "4 Filters", &filters, {{0, 1024}}, false},
        {"tutorials", "Going Further", "5 Sequencing", &sequencing, {{2, 1024}}, true},
        {"tutorials", "Going Further", "6 Saving Custom Blocks", &savingCustomBlocks, {}, false},
        {"examples", "Samples", "Drum Machine", &drumMachine, {{2, 1024}}, false},
        {"examples", "Pitch", "Organ Scale", &organScale, {}, false},
        {"examples", "Routing", "Auto Pan", &autoPan, {{2, 1024}}, false},
        {"examples", "Math and Logic", "Random Melody", &randomMelody, {{1, 1024}}, false},
        // Made and measured by the block tests.
        {"examples", "Basics", "Knob Synth", nullptr, {{2, 1024}}, true},
        {"examples", "Basics", "FM Bells", nullptr, {}, false},
        {"examples", "Sequencing", "Two Tracks", nullptr, {}, false},
        {"examples", "Effects", "Filter Echo", nullptr, {{2, 1024}}, true},
    };
    return all;
}

QString relativePath(const Shipped& s)
{
    // For example "tutorials/Getting Started/1 First Sound.ktl". The same string serves as the
    // data row name, the path under data/ and in the program folder, and the place of a remade
    // copy.
    return s.kind + "/" + s.folder + "/" + s.name + ".ktl";
}

} // namespace

class TestShippedPatches : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void namesHoldNoOtherDot();
    void madeByTheEditor_data();
    void madeByTheEditor();
    void opensAndPlays_data();
    void opensAndPlays();

private:
    // Kept for the whole run: scratch holds the saved patches and the sound file, and customBlocks
    // holds the tremolo block.
    QTemporaryDir scratch;
    QTemporaryDir customBlocks;
    QString soundPath;
    std::unique_ptr<TempProgramDir> program;
    // Made inside each test, after the settings that test needs are written.
    std::unique_ptr<MainWindow> window;
};

void TestShippedPatches::initTestCase()
{
    // The shipped patches are laid out in the editor's own fonts.
    registerFonts();
    QVERIFY(scratch.isValid());
    QVERIFY(customBlocks.isValid());
    // Copied once; madeByTheEditor points the custom blocks setting at this folder.
    QVERIFY(QFile::copy(testsupport::sourcePath("tests/app/fixtures/custom_blocks/"
                                                "tutorial_tremolo.xml"),
                        customBlocks.filePath("tutorial_tremolo.xml")));
    // The emulator writes its raw audio here.
    soundPath = scratch.filePath("played.raw");
    // The emulator program inherits this: its audio goes to the file.
    qputenv("KNOTLATTICE_AUDIO", ("file:" + soundPath).toLocal8Bit());
}

void TestShippedPatches::init()
{
    QSettings().clear();
    // Removed so that the file's size counts only this test's playing.
    QFile::remove(soundPath);
    program = std::make_unique<TempProgramDir>();
    QVERIFY(program->copyIn(testsupport::binPath("blocks"), "blocks"));
    QVERIFY(program->copyIn(testsupport::binPath("compile"), "compile"));
    // The shipped files are copied into the program folder, where the menus and opensAndPlays read
    // them.
    QVERIFY(program->copyIn(testsupport::sourcePath("data/tutorials"), "tutorials"));
    QVERIFY(program->copyIn(testsupport::sourcePath("data/examples"), "examples"));
    // Saves land in scratch, not beside the shipped files.
    QSettings().setValue(Preferences::DefaultPatchPath, scratch.path());
}

void TestShippedPatches::cleanup()
{
    // Stops a run that a failed check left going before the window is destroyed.
    if (window && window->isEmulating())
        window->emulateToggle();
    window.reset();
    program.reset();
}

// The menu entry and the patch name are the file name up to its first dot; every shipped
// patch is in the table below.
void TestShippedPatches::namesHoldNoOtherDot()
{
    QStringList found;
    for (const QString kind : {"tutorials", "examples"}) {
        QDirIterator it(testsupport::sourcePath("data/" + kind), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            // Every file must be a patch.
            QCOMPARE(info.suffix(), QStringLiteral("ktl"));
            // Exactly one dot: "1 First Sound.ktl" passes, while a name with a second dot would
            // cut the menu entry short.
            QVERIFY2(info.fileName().count('.') == 1, qPrintable(info.fileName()));
            // A file must sit in a subfolder, which names its menu folder, not directly in
            // tutorials or examples.
            QVERIFY2(info.dir().dirName() != kind, qPrintable(info.filePath()));
            // Built in the same form as relativePath(), so the two lists compare entry for entry.
            found << kind + "/" + info.dir().dirName() + "/" + info.fileName();
        }
    }
    QStringList listed;
    int tutorials = 0;
    for (const Shipped& s : shippedPatches()) {
        listed << relativePath(s);
        tutorials += s.kind == "tutorials";
    }
    // Sorted so that order does not matter. The comparison fails on a file missing from the table
    // and on a row with no file.
    found.sort();
    listed.sort();
    QCOMPARE(found, listed);
    // At least the six tutorials of the table must be there.
    QVERIFY(tutorials >= 6);
}

void TestShippedPatches::madeByTheEditor_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < shippedPatches().size(); ++i) {
        // Only rows with a build function, the ten patches made here.
        if (shippedPatches()[i].build)
            QTest::newRow(qPrintable(relativePath(shippedPatches()[i]))) << i;
    }
}

void TestShippedPatches::madeByTheEditor()
{
    QFETCH(int, index);
    const Shipped& s = shippedPatches()[index];
    // The tutorial on custom blocks carries one from the user's folder.
    QSettings().setValue(Preferences::CustomBlocksPath, customBlocks.path());
    window = std::make_unique<MainWindow>();
    PatchDocument* doc = window->currentDocument();
    QVERIFY(doc);
    // The builder works on the new window's untitled document.
    PatchBuilder builder(doc);
    s.build(builder);
    // centre() runs once every block, cable and comment is placed; failures collects each problem
    // the builder met.
    builder.centre();
    QVERIFY2(builder.failures.isEmpty(), qPrintable(builder.failures.join('\n')));

    const QString made = scratch.filePath(s.name + ".ktl");
    // Removed first so that the save starts from no file.
    QFile::remove(made);
    QCOMPARE(shipped::save(window.get(), made), MainWindow::SaveResult::Saved);

    // A byte-for-byte comparison with the committed file. The variable name and relative path tell
    // where a remade copy goes when that variable is set.
    shipped::expectCommitted(made, testsupport::sourcePath("data/" + relativePath(s)),
                             "KL_SHIPPED_OUT", relativePath(s));
}

void TestShippedPatches::opensAndPlays_data()
{
    QTest::addColumn<int>("index");
    // Every row, including the four patches made by the block tests.
    for (int i = 0; i < shippedPatches().size(); ++i)
        QTest::newRow(qPrintable(relativePath(shippedPatches()[i]))) << i;
}

void TestShippedPatches::opensAndPlays()
{
    QFETCH(int, index);
    const Shipped& s = shippedPatches()[index];
    window = std::make_unique<MainWindow>();

    // From its menu, with every block bound to a description and every cable in place.
    const QString menu = s.kind == "tutorials" ? "&Tutorials" : "&Examples";
    QAction* entry = shipped::menuEntry(window->menuBar(), menu, s.folder, s.name);
    QVERIFY2(entry, qPrintable(relativePath(s)));
    {
        MessageCapture capture;
        ModalDriver driver;
        entry->trigger();
        // No dialog may appear while the patch opens, and no warning.
        QVERIFY2(driver.seen().isEmpty(), qPrintable(driver.seen().join('|')));
        QVERIFY2(capture.warnings().isEmpty(), qPrintable(capture.warnings().join('|')));
    }
    PatchDocument* doc = window->currentDocument();
    QVERIFY(doc);
    QCOMPARE(doc->patchInfo()->name, s.name);
    // Whole, and without a path: a Save asks where rather than write the shipped file.
    QVERIFY(!doc->openedPartly());
    QCOMPARE(doc->patchInfo()->path, QString());
    // The file the menu opened, read directly, to count what the document should hold.
    const util::PatchFileContents file =
        util::readPatchFile(shipped::readAll(program->path(relativePath(s))));
    int cables = 0;
    // The sum of the blocks' connection lists is expected to equal the document's cable count.
    for (const PackedInstance& p : file.patch.blocks)
        cables += p.connections.size();
    QVERIFY(!file.patch.blocks.isEmpty());
    QCOMPARE(doc->blockInstances().size(), file.patch.blocks.size());
    for (const BlockInstance* b : doc->blockInstances())
        QVERIFY(b->description && !b->description->name.isEmpty());
    QCOMPARE(doc->blockConnections().size(), cables);
    // Every shipped patch must hold at least one comment.
    QVERIFY(!doc->comments().isEmpty());

    window->emulateToggle();
    QVERIFY(window->isEmulating() && window->emulatorDock()->isRunning());
    // The file's size in bytes, which grows as the emulator plays.
    auto soundBytes = [this] { return QFileInfo(soundPath).size(); };
    auto loudest = [this](qint64 fromByte) {
        const QByteArray raw = shipped::readAll(soundPath);
        // The byte offset divided by 4 bytes a frame, so byte 120000 is frame 30000. The peak is
        // taken from there to the end on each channel, and the larger one is kept.
        const int from = int(fromByte / 4);
        return qMax(shipped::peak(shipped::channel(raw, 0), from, INT_MAX),
                    shipped::peak(shipped::channel(raw, 1), from, INT_MAX));
    };

    // Half a second as the patch opens; then the controls, and a second of playing.
    QTRY_VERIFY_WITH_TIMEOUT(soundBytes() >= bytesPerSecond / 2, 15000);
    // A patch marked silent must peak at exactly 0 until its controls are set.
    if (s.silentBefore)
        QCOMPARE(loudest(0), 0.0);
    for (const Control& c : s.controls)
        window->emulatorDock()->setControlValue(c.index, c.value);
    // The file's size at the moment the controls were set.
    const qint64 set = soundBytes();
    // Waits up to 15 s for a further 80000 bytes, one second of sound.
    QTRY_VERIFY_WITH_TIMEOUT(soundBytes() >= set + bytesPerSecond, 15000);
    // The second half of that second, well after the values reached the program.
    const double level = loudest(set + bytesPerSecond / 2);
    // Stopped before the level is checked, so that the check runs on a stopped emulator.
    window->emulateToggle();
    QVERIFY(!window->isEmulating());
    // Logged so that each run shows how loud each patch played.
    qInfo("%s: loudest %.1f", qPrintable(s.name), level);
    QVERIFY2(level > 50, qPrintable(QString::number(level)));
}

KL_TEST_MAIN(TestShippedPatches)

#include "test_shippedpatches.moc"
