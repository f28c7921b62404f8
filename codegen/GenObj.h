// TCodeGenObj: the base of Genrix's generator. It collects the output file as
// a list of lines and holds the wizard it reads; the port set-up lives here.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

class TAVRAPP;

class TCodeGenObj {
public:
    explicit TCodeGenObj(const TAVRAPP& form);
    virtual ~TCodeGenObj() = default;

    std::vector<std::string> Lines;
    const TAVRAPP& Form;
    const bool IsC;
    // Names of the set-up functions this run has written (C, "Separate Functions").
    std::set<std::string> EmittedFunctions;

    // Messages for the user: text and window caption.
    std::function<void(const std::string& text, const std::string& caption)> OnMessage;

    void GenPorts();

protected:
    void Add(const std::string& line) { Lines.push_back(line); }
    // C output with each peripheral in a function of its own.
    bool SeparateFunctions() const;
    bool Checked(const char* name) const;
    bool Enabled(const char* name) const;
    int Index(const char* name) const;
    std::string ItemText(const char* name) const;
    int Value(const char* name) const;
    // A tick box that sets a register bit: ors bit into reg when the box is
    // ticked, and gives the comment text for its state (on or off).
    std::string TickBit(const char* box, unsigned& reg, unsigned bit, const char* on, const char* off) const;
    bool InterruptsChosen() const { return Checked("CheckBox2"); }
    uint16_t Device() const;
    // Opens a C set-up function in the "Separate Functions" form.
    void OpenFunction(const std::string& name, const std::string& opening, const std::string& spaces = "       ");
    void CloseFunction(const std::string& closing);
    // The assembler head of a set-up section: a spacer line and the
    // "; ******* <what> Setup Code ****" banner.
    void AsmSection(const std::string& what);
    void Message(const std::string& text, const std::string& caption = "Genrix");
    // Text the user typed, made fit for a comment of the output: one entry
    // per line of it (CR LF, CR and LF end a line), and in C output every
    // "*/" broken up as "* /" so that the text cannot end the comment early
    // (and "/*" as "/ *", which compilers warn about inside a comment).
    std::vector<std::string> CommentLines(const std::string& text) const;
    // The same on one line: the lines joined by a space.
    std::string CommentText(const std::string& text) const;

private:
    void GenPort(char port, const std::string& comment, uint8_t ddr, uint8_t value);
};

// Two or four upper-case hex digits.
std::string Hex2(unsigned value);
std::string Hex4(unsigned value);
