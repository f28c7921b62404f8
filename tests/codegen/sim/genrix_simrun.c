/* Runs an AVR program on simavr for a number of cycles and prints every
 * value written to the data addresses asked for, in the order written:
 *     genrix_simrun CORE FILE.elf CYCLES ADDR...
 * prints one line per address: "0xAA: v1 v2 ..." (hex, empty when never
 * written). Exit code 0 when the program ran the whole time without
 * crashing, 2 on a bad call, 3 when the core or the program is refused,
 * 4 when it crashed or stopped early. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sim_avr.h"
#include "sim_elf.h"

#define MAX_WATCH 64
#define MAX_WRITES 64

struct watch {
    unsigned addr;
    void* param;     /* the peripheral's own write hook, if any */
    avr_io_write_t c;
    unsigned count;
    uint8_t values[MAX_WRITES];
};

static struct watch watches[MAX_WATCH];

static void on_write(avr_t* avr, avr_io_addr_t addr, uint8_t v, void* param)
{
    struct watch* w = (struct watch*)param;
    if (w->count < MAX_WRITES)
        w->values[w->count] = v;
    w->count++;
    if (w->c)
        w->c(avr, addr, v, w->param);
    else
        avr->data[addr] = v;
}

int main(int argc, char** argv)
{
    if (argc < 4 || argc - 4 > MAX_WATCH) {
        fprintf(stderr, "usage: %s CORE FILE.elf CYCLES ADDR...\n", argv[0]);
        return 2;
    }
    elf_firmware_t f;
    memset(&f, 0, sizeof f);
    if (elf_read_firmware(argv[2], &f) != 0) {
        fprintf(stderr, "cannot read %s\n", argv[2]);
        return 3;
    }
    avr_t* avr = avr_make_mcu_by_name(argv[1]);
    if (!avr) {
        fprintf(stderr, "no core %s\n", argv[1]);
        return 3;
    }
    avr_init(avr);
    avr->log = 0;
    avr_load_firmware(avr, &f);

    const int n = argc - 4;
    for (int i = 0; i < n; ++i) {
        struct watch* w = &watches[i];
        w->addr = (unsigned)strtoul(argv[4 + i], NULL, 0);
        if (w->addr < 32 || w->addr >= 32 + MAX_IOs) {
            fprintf(stderr, "not an I/O address: %s\n", argv[4 + i]);
            return 2;
        }
        const unsigned io = AVR_DATA_TO_IO(w->addr);
        w->c = avr->io[io].w.c;
        w->param = avr->io[io].w.param;
        avr->io[io].w.c = on_write;
        avr->io[io].w.param = w;
    }

    const avr_cycle_count_t cycles = (avr_cycle_count_t)strtoull(argv[3], NULL, 0);
    int state = cpu_Running;
    while (avr->cycle < cycles) {
        state = avr_run(avr);
        if (state == cpu_Done || state == cpu_Crashed)
            break;
    }
    for (int i = 0; i < n; ++i) {
        printf("0x%02X:", watches[i].addr);
        for (unsigned k = 0; k < watches[i].count && k < MAX_WRITES; ++k)
            printf(" %02X", watches[i].values[k]);
        printf("\n");
    }
    return (state == cpu_Done || state == cpu_Crashed) ? 4 : 0;
}
