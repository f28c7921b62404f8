/* Runs an AVR program on simavr for a number of cycles and prints every
 * value written to the data addresses asked for, in the order written:
 *     genrix_simrun [--boot BYTEADDR [--bootrst]] CORE FILE.elf CYCLES ADDR...
 * prints one line per address: "0xAA: v1 v2 ..." (hex, empty when never
 * written). Exit code 0 when the program ran the whole time without
 * crashing, 2 on a bad call, 3 when the core or the program is refused,
 * 4 when it crashed, stopped early or ran into erased Flash.
 *
 * simavr leaves the interrupt vectors at 0 and starts every program at 0.
 * --boot gives the boot section's start (the BOOTSZ fuses): the chip's
 * IVCE/IVSEL sequence in GICR (ATmega16 and its kin) then moves the vectors
 * there, as the chip does. --bootrst is the programmed BOOTRST fuse: reset
 * starts at the boot section. */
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

#define GICR_DATA 0x5B /* GICR of the ATmega16, ATmega8535 and ATmega8515 */
#define IVCE 0x01
#define IVSEL 0x02

static struct {
    avr_io_write_t c; /* GICR's own write hook, if any */
    void* param;
    avr_cycle_count_t change_until; /* IVCE written: IVSEL may change until then */
    int ivsel;
} gicr;

static void on_gicr(avr_t* avr, avr_io_addr_t addr, uint8_t v, void* param)
{
    (void)param;
    if (v & IVCE) {
        gicr.change_until = avr->cycle + 4;
    } else if (avr->cycle <= gicr.change_until) {
        gicr.ivsel = (v & IVSEL) != 0;
        gicr.change_until = 0;
    }
    if (gicr.c)
        gicr.c(avr, addr, v, gicr.param);
    else
        avr->data[addr] = v;
}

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
    const char* program = argv[0];
    long boot = -1;
    int bootrst = 0;
    if (argc > 2 && strcmp(argv[1], "--boot") == 0) {
        boot = strtol(argv[2], NULL, 0);
        argc -= 2;
        argv += 2;
        if (argc > 1 && strcmp(argv[1], "--bootrst") == 0) {
            bootrst = 1;
            argc -= 1;
            argv += 1;
        }
    }
    if (argc < 4 || argc - 4 > MAX_WATCH) {
        fprintf(stderr, "usage: %s [--boot BYTEADDR [--bootrst]] CORE FILE.elf CYCLES ADDR...\n", program);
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
    if (boot >= 0 && (avr_flashaddr_t)boot > avr->flashend) {
        fprintf(stderr, "boot section beyond Flash: 0x%lX\n", boot);
        return 2;
    }
    if (bootrst)
        avr->pc = avr->reset_pc = (avr_flashaddr_t)boot;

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

    if (boot >= 0) {
        const unsigned io = AVR_DATA_TO_IO(GICR_DATA);
        gicr.c = avr->io[io].w.c;
        gicr.param = avr->io[io].w.param;
        avr->io[io].w.c = on_gicr;
        avr->io[io].w.param = NULL;
    }

    const avr_cycle_count_t cycles = (avr_cycle_count_t)strtoull(argv[3], NULL, 0);
    int state = cpu_Running;
    while (avr->cycle < cycles) {
        const uint8_t running = avr->interrupts.running_ptr;
        state = avr_run(avr);
        if (state == cpu_Done || state == cpu_Crashed)
            break;
        /* An interrupt was taken: simavr jumped to its vector at 0. */
        if (gicr.ivsel && avr->interrupts.running_ptr > running)
            avr->pc += (avr_flashaddr_t)boot;
        if (avr->pc + 1 <= avr->flashend && avr->flash[avr->pc] == 0xFF && avr->flash[avr->pc + 1] == 0xFF) {
            fprintf(stderr, "ran into erased Flash at byte 0x%04X\n", (unsigned)avr->pc);
            state = cpu_Crashed;
            break;
        }
    }
    for (int i = 0; i < n; ++i) {
        printf("0x%02X:", watches[i].addr);
        for (unsigned k = 0; k < watches[i].count && k < MAX_WRITES; ++k)
            printf(" %02X", watches[i].values[k]);
        printf("\n");
    }
    return (state == cpu_Done || state == cpu_Crashed) ? 4 : 0;
}
