/* Times an emul.c's patch: bench_presetspeed puts this text after emul.c, whose main it has
   renamed, and builds the whole through compile.sh. The runtime's own WriteStream is called in
   buffers of one control tick (200 frames) with the controls moving as the emulator equality
   test moves them, and the processor time of those calls is measured.
     emulate SECONDS   prints "seconds S cpu C checksum K" */
#undef main
#include <time.h>

static void speed_controls(long t)
{
    long phase = t % 400;
    control_value[0] = (int32_t)((phase < 200 ? phase : 400 - phase) * 1024 / 200);
    control_value[1] = (int32_t)((t / 60) % 5 * 256);
    control_value[2] = t % 200 < 150 ? 1024 : 0;
    control_value[3] = (t / 110) % 2 ? 1024 : 0;
}

static double speed_cpu(void)
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv)
{
    static int16_t buffer[2 * SMP_RATE / CTL_RATE];
    long seconds = 0, t;
    unsigned long checksum = 0;
    double start;
    int k;

    if (argc != 2 || sscanf(argv[1], "%ld", &seconds) != 1 || seconds <= 0)
        return 2;
    init_dsp_objects();
    start = speed_cpu();
    for (t = 0; t < seconds * CTL_RATE; ++t) {
        speed_controls(t);
        WriteStream(1, buffer, sizeof buffer, 0);
        /* Every sample counts, so no compiler could leave the work undone. */
        for (k = 0; k < 2 * SMP_RATE / CTL_RATE; ++k)
            checksum = checksum * 31u + (uint16_t)buffer[k];
    }
    printf("seconds %ld cpu %.6f checksum %lu\n", seconds, speed_cpu() - start, checksum);
    return 0;
}
