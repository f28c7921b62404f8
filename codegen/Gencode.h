// TCodeGen: writes the AVR assembler or C initialisation file from the
// finished wizard.
#pragma once

#include "codegen/GenObj.h"

class TCodeGen : public TCodeGenObj {
public:
    explicit TCodeGen(const TAVRAPP& form) : TCodeGenObj(form) {}

    // Builds Lines and writes them to the wizard's output file.
    void Generate();
    // Builds Lines only.
    void Build();
    // Writes Lines with CR LF ends; false (after the "File Error" message) on failure.
    bool Save(const std::string& fileName);

    void GenAsmHeader();
    void GenCHeader();
    void GenVectorTable();
    void GenInterruptHandlers();
    void GenIsrSkeletons();
    void GenStackPointer();
    void GenMainLoop();
    void GenInitCalls();
    void GenWatchdog();
    void GenSramInterrupts();
    void GenTimer0();
    void GenTimer1();
    void GenTimer2();
    void GenTimerInterrupts();
    void GenAnalogComparator();
    void GenAdc();
    void GenUart();
    void GenSpi();
    void GenTwi();

private:
    void GenVectors();
    int VectorChoice() const;
    // The code moves the interrupt vectors to the boot section (IVSEL): in
    // assembler for both choices that place them there, in C only for
    // "Reset BRA, I. V. BRA", whose program is linked there.
    bool MovesVectors() const;
    // C: the comment lines that say where the vectors are and how to build.
    void GenVectorNote();
    uint16_t BootAddress() const;
    // The device's place in the tables of per-device texts: 0 for the
    // ATmega8515, 1 for the ATmega8535, 2 for the ATmega16.
    int DeviceSlot() const;
    // Words one vector takes: 2 where the vectors hold jmp, else 1.
    int VectorWords() const;
    std::string JumpToReset() const;
    // The F_CPU line: the USART's crystal, or the fixed 8 MHz where none is known.
    std::string CpuClockLine() const;
    // The Author, Company and Comment lines of the file's head, each line
    // between open and close.
    void AddAuthorLines(const std::string& open, const std::string& close);
};
