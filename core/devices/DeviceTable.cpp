// The device table: the 96 devices the programmer knows, in their fixed order,
// with their fuse and lock layouts and the choice lists of the fuse editor.
#include "core/devices/DeviceObj.h"

#include <array>

namespace {

// One fuse or lock byte: write layout, read layout, write and read command, default.
struct FuseRow {
    const char* WriteLayout;
    const char* ReadLayout;
    const char* WriteCommand;
    const char* ReadCommand;
    const char* Default;
};

// Low fuse records.
constexpr FuseRow LowATtiny12{"IHKDFCBA", "IHKDFCBA", "ACA0XX??", "5000XX??", "01010010"};
constexpr FuseRow LowATtiny15{"IHKD11BA", "IHKDxxBA", "ACA0XX??", "5000XX??", "11011100"};
constexpr FuseRow LowATtiny22{"1011111L", "xxxxxxxL", "AC??XXXX", "58XXXX??", "11111111"};
constexpr FuseRow LowATtiny26{"c!SRFCBA", "c!SRFCBA", "ACA0XX??", "5000XX??", "11100001"};
constexpr FuseRow LowAT90S2323{"1011111M", "xxxxxxxM", "AC??XXXX", "58XXXX??", "11111111"};
constexpr FuseRow LowAT90S2333{"101IHCBA", "xxxIHCBA", "AC??XXXX", "50XXXX??", "10111010"};
constexpr FuseRow LowATmega8{"IHSRFCBA", "IHSRFCBA", "ACA0XX??", "5000XX??", "11100001"};
constexpr FuseRow LowATmega103{"1011Q1SR", "xxKxQxSR", "AC??XXXX", "50XXXX??", "11111111"};
constexpr FuseRow LowATmega323{"IH11FCBA", "IHxxFCBA", "ACA0XX??", "5000XX??", "11110010"};
constexpr FuseRow LowATmega161{"1N0IHCBA", "xN0IHCBA", "ACA0XX??", "5000XX??", "11011010"};
constexpr FuseRow LowATmega162{"efSRFCBA", "efSRFCBA", "ACA0XX??", "5000XX??", "01100010"};
constexpr FuseRow LowATtiny2313{"efSRFCBA", "efSRFCBA", "ACA0XX??", "5000XX??", "01100100"};
constexpr FuseRow LowATtiny13{"KQ+eSRBA", "KQ+eSRBA", "ACA0XX??", "5000XX??", "01101010"};
constexpr FuseRow LowATmega406{"+QPONSRA", "+QPONSRA", "ACA0XX??", "5000XX??", "11001101"};
constexpr FuseRow LowATtiny1634{"ef1RFCBA", "ef1RFCBA", "ACA0XX??", "5000XX??", "01100010"};
constexpr FuseRow LowATtiny828{"efSR11BA", "efSR11BA", "ACA0XX??", "5000XX??", "01101110"};
constexpr FuseRow LowATtiny48{"efSR11BA", "efSR11BA", "ACA0XX??", "5000XX??", "01101110"};
constexpr FuseRow LowATmega8U2{"efSRFCBA", "efSRFCBA", "ACA0XX??", "5000XX??", "01011110"};

// Extended fuse records.
constexpr FuseRow ExtATmega64{"111111$+", "xxxxxx$+", "ACA4XX??", "5008XX??", "11111101"};
constexpr FuseRow ExtATmega128{"111111$+", "111111$+", "ACA4XX??", "5008XX??", "11111101"};
constexpr FuseRow ExtATmega162{"111dihg1", "xxxdihgx", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtATmega169{"11111hgD", "xxxx1hgD", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtATtiny2313{"1111111j", "xxxxxxxj", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtATmega88{"11111PON", "xxxxxPON", "ACA4XX??", "5008XX??", "11111001"};
constexpr FuseRow ExtATmega328{"111111hg", "xxxxx1hg", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtATmega165{"11111hg1", "xxxx1hg1", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtAT90CAN128{"1111ihg1", "xxxxihg1", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtATmega329{"11111hgD", "11111hgD", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtATmega640{"111111hg", "111111hg", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtATmega128RFA1{"11111ihg", "11111ihg", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtATtiny25{"1111111j", "1111111j", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtAT90PWM23{"lmno1PON", "lmno1PON", "ACA4XX??", "5008XX??", "11111001"};
constexpr FuseRow ExtATmega406{"", "", "ACA4XX??", "5008XX??", ""};
constexpr FuseRow ExtATtiny1634{"111uvwxj", "111uvwxj", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtATtiny441{"yz%uvwxj", "yz%uvwxj", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtATtiny828{"uvwx1PON", "uvwx1PON", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtATmega16M1{"11rstihg", "11rstihg", "ACA4XX??", "5008XX??", "11111111"};
constexpr FuseRow ExtATmega8U2{"1111pihg", "1111pihg", "ACA4XX??", "5008XX??", "11110100"};
constexpr FuseRow ExtATmega16U4{"1111pihg", "1111pihg", "ACA4XX??", "5008XX??", "11110011"};

// High fuse records.
constexpr FuseRow HighATtiny26{"111DKQIH", "111DKQIH", "ACA8XX??", "5808XX??", "11110111"};
constexpr FuseRow HighATmega8{"D+0!QPON", "D+0!QPON", "ACA8XX??", "5808XX??", "11011001"};
constexpr FuseRow HighATmega8515{"a+0!QPON", "a+0!QPON", "ACA8XX??", "5808XX??", "11011001"};
constexpr FuseRow HighATmega8535{"b+0!QPON", "b+0!QPON", "ACA8XX??", "5808XX??", "11011001"};
constexpr FuseRow HighATmega32{"GZ0!QPON", "GZ0!QPON", "ACA8XX??", "5808XX??", "10011001"};
constexpr FuseRow HighATmega323{"GZ11QPON", "GZxxQPON", "ACA8XX??", "5808XX??", "11111111"};
constexpr FuseRow HighATmega163{"11111PON", "xxxxxPON", "ACA8XX??", "5808XX??", "11111111"};
constexpr FuseRow HighATmega162{"GZK+QPON", "GZK+QPON", "ACA8XX??", "5808XX??", "10011001"};
constexpr FuseRow HighATmega169{"GZ0+QPON", "GZ0+QPON", "ACA8XX??", "5808XX??", "10011001"};
constexpr FuseRow HighATtiny13{"111jkhgD", "xxxjkhgD", "ACA8XX??", "5808XX??", "11111111"};
constexpr FuseRow HighATtiny2313{"kQK+1hgD", "kQK+1hgD", "ACA8XX??", "5808XX??", "11011111"};
constexpr FuseRow HighATmega48{"DkK+Q1hg", "DkK+Q1hg", "ACA8XX??", "5808XX??", "11011111"};
constexpr FuseRow HighATmega328{"DkK+QPON", "DkK+QPON", "ACA8XX??", "5808XX??", "11011001"};
constexpr FuseRow HighAT90PWM23{"DkK+Qihg", "DkK+Qihg", "ACA8XX??", "5808XX??", "11011111"};
constexpr FuseRow HighATmega406{"111111GZ", "111111GZ", "ACA8XX??", "5808XX??", "11111110"};
constexpr FuseRow HighATmega8U2{"kDK+QPON", "kDK+QPON", "ACA8XX??", "5808XX??", "11011001"};

// Lock byte records.
constexpr FuseRow LockATtiny12{"11111UT1", "11111UT1", "AC??XXXX", "58XXXX??", "11111111"};
constexpr FuseRow LockATtiny15{"11111UT1", "xxxxxUTx", "AC??XXXX", "58XXXX??", "11111111"};
constexpr FuseRow LockATtiny22{"11111UT1", "TUxxxxxx", "AC??XXXX", "58XXXX??", "11111111"};
constexpr FuseRow LockATtiny26{"111111UT", "xxxxxxUT", "ACFFXX??", "5800XX??", "11111111"};
constexpr FuseRow LockAT90S1200{"11111UT1", "TU111111", "AC??XXXX", "58XXXX??", "11111111"};
constexpr FuseRow LockAT90S2323{"11111UT1", "UTxxxxxx", "AC??XXXX", "58XXXX??", "11111111"};
constexpr FuseRow LockATmega8{"11YXWVUT", "xxYXWVUT", "ACFFXX??", "5800XX??", "11111111"};
constexpr FuseRow LockATmega16{"11YXWVUT", "xxYXWVUT", "ACE0XX??", "5800XX??", "11111111"};
constexpr FuseRow LockATmega48{"111111UT", "xxXXXXUT", "ACFFXX??", "5800XX??", "11111111"};
constexpr FuseRow LockATtiny45{"111111UT", "111111UT", "ACFFXX??", "5800XX??", "11111111"};
constexpr FuseRow LockATtiny828{"11YXWVUT", "111111UT", "ACFFXX??", "5800XX??", "11111111"};

// Boot size choices (BOOTSZ1..0).
constexpr const char* BootSizeATmega8 =
    "11 : 128 Words - 4 Pages\r\n"
    "10 : 256 Words - 8 Pages\r\n"
    "01 : 512 Words - 16 Pages\r\n"
    "00 : 1024 Words - 32 Pages";
constexpr const char* BootSizeATmega16 =
    "11 : 128 Words - 2 Pages\r\n"
    "10 : 256 Words - 4 Pages\r\n"
    "01 : 512 Words - 8 Pages\r\n"
    "00 : 1024 Words - 16 Pages";
constexpr const char* BootSizeATmega64 =
    "11 : 512 Words - 4 Pages\r\n"
    "10 : 1024 Words - 8 Pages\r\n"
    "01 : 2048 Words - 16 Pages\r\n"
    "00 : 4096 Words - 32 Pages";
constexpr const char* BootSizeATmega328 =
    "11 : 256 Words - 4 Pages\r\n"
    "10 : 512 Words - 8 Pages\r\n"
    "01 : 1024 Words - 16 Pages\r\n"
    "00 : 2048 Words - 32 Pages";
// The ATmega64's sizes in the ATmega406's 64-word pages, padded with blanks.
constexpr const char* BootSizeATmega406 =
    "11 : 512 Words - 8 Pages        \r\n"
    "10 : 1024 Words - 16 Pages      \r\n"
    "01 : 2048 Words - 32 Pages      \r\n"
    "00 : 4096 Words - 64 Pages      ";

// Brown-out level choices.
// The ATtiny12's single BODLEVEL bit: 1.8 V unprogrammed, 2.7 V programmed.
constexpr const char* BODLevelATtiny12 =
    "1 : 1.8V (Fuse Clear)\r\n"
    "0 : 2.7V (Fuse Set)";
constexpr const char* BODLevelATmega162 =
    "111 : BOD disabled\r\n"
    "110 : 1.8v\r\n"
    "101 : 2.7v\r\n"
    "100 : 4.3v\r\n"
    "011 : 2.3v";
constexpr const char* BODLevelATmega169 =
    "111 : BOD disabled\r\n"
    "110 : 1.8v\r\n"
    "101 : 2.7v\r\n"
    "100 : 4.3v";
constexpr const char* BODLevelATtiny13 =
    "11 : BOD disabled\r\n"
    "10 : 1.8v\r\n"
    "01 : 2.7v\r\n"
    "00 : 4.3v";
constexpr const char* BODLevelAT90CAN128 =
    "111 : BOD disabled\r\n"
    "110 : 4.1v\r\n"
    "101 : 4.0v\r\n"
    "100 : 3.9v\r\n"
    "011 : 3.8v\r\n"
    "010 : 2.7v\r\n"
    "001 : 2.6v\r\n"
    "000 : 2.5v";
constexpr const char* BODLevelATmega128RFA1 =
    "111 : BOD disabled\r\n"
    "110 : 1.8v\r\n"
    "101 : 1.9v\r\n"
    "100 : 2.0v\r\n"
    "011 : 2.1v\r\n"
    "010 : 2.2v\r\n"
    "001 : 2.3v\r\n"
    "000 : 2.4v";
constexpr const char* BODLevelAT90PWM23 =
    "111 : BOD disabled\r\n"
    "110 : 4.5v\r\n"
    "101 : 2.7v\r\n"
    "100 : 4.3v\r\n"
    "011 : 4.4v\r\n"
    "010 : 4.2v\r\n"
    "001 : 2.8v\r\n"
    "000 : 2.6v";
constexpr const char* BODLevelATtiny24 =
    "111 : BOD disabled\r\n"
    "110 : 1.8v\r\n"
    "101 : 2.7v\r\n"
    "100 : 4.3v\r\n"
    "011 : 2.3v\r\n"
    "010 : 2.2v\r\n"
    "001 : 1.9v\r\n"
    "000 : 2.0v";
constexpr const char* BODLevelATtiny1634 =
    "111 : 1.8v\r\n"
    "110 : 1.8v\r\n"
    "101 : 2.7v\r\n"
    "100 : 4.3v";
constexpr const char* BODLevelATmega16M1 =
    "111 : BOD disabled\r\n"
    "110 : 4.5V\r\n"
    "011 : 4.4V\r\n"
    "100 : 4.3V\r\n"
    "010 : 4.2V\r\n"
    "001 : 2.8V\r\n"
    "101 : 2.7v\r\n"
    "000 : 2.6V";
constexpr const char* BODLevelATmega8U2 =
    "111 : BOD disabled\r\n"
    "110 : 2.7v\r\n"
    "101 : 1.8v\r\n"
    "100 : 3.0v\r\n"
    "011 : 3.5v\r\n"
    "010 : 2.2v\r\n"
    "001 : 4.0v\r\n"
    "000 : 4.3v";
constexpr const char* BODLevelATmega16U4 =
    "111 : BOD disabled\r\n"
    "110 : 2.0v\r\n"
    "101 : 2.2v\r\n"
    "100 : 2.4v\r\n"
    "011 : 2.6v\r\n"
    "010 : 3.4v\r\n"
    "001 : 3.5v\r\n"
    "000 : 4.3v";
constexpr const char* BODLevelATmega32U6 =
    "111 : BOD disabled\r\n"
    "011 : 2.6v\r\n"
    "010 : 3.4v\r\n"
    "001 : 3.5v\r\n"
    "000 : 4.3v";
constexpr const char* BODLevelAT90USB82 =
    "111 : BOD disabled\r\n"
    "110 : 2.7v\r\n"
    "101 : 2.9v\r\n"
    "100 : 3.0v\r\n"
    "011 : 3.5v\r\n"
    "010 : 3.6v\r\n"
    "001 : 4.0v\r\n"
    "000 : 4.3v";

// Ultra-low-power oscillator frequency choices.
constexpr const char* ULPFrequencyATtiny441 =
    "111 : 32KHz\r\n"
    "110 : 64KHz\r\n"
    "101 : 128KHz\r\n"
    "100 : 256KHz\r\n"
    "011 : 512KHz";

// Clock source choices. A list longer than the device's clock options shows
// the extra patterns as "Reserved" (see IsReservedChoice); a shorter one leaves
// out start-up variants of an option that stays selectable.
constexpr const char* ClockSourceATtiny12 =
    "0000 : External Clock (Startup time 1.8v=3.6ms+6 CK, 2.7v=4.2ms+6 CK)\r\n"
    "0001 : External Clock (Startup time 1.8v=6 CK, 2.7v=6 CK)\r\n"
    "0010 : Internal RC Oscillator (Startup time 1.8v=57ms+6 CK, 2.7v=67ms+6 CK)\r\n"
    "0011 : Internal RC Oscillator (Startup time 1.8v=3.6ms+6 CK, 2.7v=4.2ms+6 CK)\r\n"
    "0100 : Internal RC Oscillator (Startup time 1.8v=6 CK, 2.7v=6 CK)\r\n"
    "0101 : External RC Oscillator (Startup time 1.8v=57ms+6 CK, 2.7v=67ms+6 CK)\r\n"
    "0110 : External RC Oscillator (Startup time 1.8v=3.6ms+6 CK, 2.7v=4.2ms+6 CK)\r\n"
    "0111 : External RC Oscillator (Startup time 1.8v=6 CK, 2.7v=6 CK)\r\n"
    "1000 : External Low-Frequency Crystal (Startup time 1.8v=57ms+32K CK, 2.7v=67ms+32K CK)\r\n"
    "1001 : External Low-Frequency Crystal (Startup time 1.8v=57ms+1K CK, 2.7v=67ms+1K CK)\r\n"
    "1010 : External Crystal/Ceramic Resonator (Startup time 1.8v=57ms+16K CK, 2.7v=67ms+16K CK)\r\n"
    "1011 : External Crystal/Ceramic Resonator (Startup time 1.8v=3.6ms+16K CK, 2.7v=4.2ms+16K CK)\r\n"
    "1100 : External Crystal/Ceramic Resonator (Startup time 1.8v=16K CK, 2.7v=16K CK)\r\n"
    "1101 : External Crystal/Ceramic Resonator (Startup time 1.8v=57ms+1K CK, 2.7v=67ms+1K CK)\r\n"
    "1110 : External Crystal/Ceramic Resonator (Startup time 1.8v=3.6ms+1K CK, 2.7v=4.2ms+1K CK)\r\n"
    "1111 : External Crystal/Ceramic Resonator (Startup time 1.8v=1K CK, 2.7v=1K CK)";
constexpr const char* ClockSourceATtiny15 =
    "00 : Startup time 2.7v=256ms+18 CK, 5.0v=64ms+18 CK\r\n"
    "01 : Startup time 2.7v=64ms+18 CK, 5.0v=16ms+18 CK\r\n"
    "10 : Startup time 2.7v=4ms+18 CK, 5.0v=1ms+18 CK\r\n"
    "11 : Startup time BOD disabled 2.7v=18 CK+32us, 5.0v=18 CK+8us - BOD enabled 2.7v=18 CK+128us, 5.0v=18 CK+32us";
constexpr const char* ClockSourceATtiny26 =
    "0000 : External Clock\r\n"
    "0001 : Calibrated Internal RC Oscillator 1.0 MHz\r\n"
    "0010 : Calibrated Internal RC Oscillator 2.0 MHz\r\n"
    "0011 : Calibrated Internal RC Oscillator 4.0 MHz\r\n"
    "0100 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0101 : External RC Oscillator 0.1 - 0.9MHz\r\n"
    "0110 : External RC Oscillator 0.9 - 3.0MHz\r\n"
    "0111 : External RC Oscillator 3.0 - 8.0MHz\r\n"
    "1000 : External RC Oscillator 8.0 - 12.0MHz\r\n"
    "1001 : External Low-Frequency Crystal 32.768kHz\r\n"
    "1010 : External Crystal/Ceramic Resonator Oscillator 0.4 - 0.9MHz\r\n"
    "1011 : External Crystal/Ceramic Resonator Oscillator 0.4 - 0.9MHz\r\n"
    "1100 : External Crystal/Ceramic Resonator Oscillator 0.9 - 3.0MHz\r\n"
    "1101 : External Crystal/Ceramic Resonator Oscillator 0.9 - 3.0MHz\r\n"
    "1110 : External Crystal/Ceramic Resonator Oscillator 3.0 - 16MHz\r\n"
    "1111 : External Crystal/Ceramic Resonator Oscillator 3.0 - 16MHz";
constexpr const char* ClockSourceAT90S2333 =
    "000 : External Clock, slowly rising power\r\n"
    "001 : External Clock, BOD enabled\r\n"
    "010 : Crystal Oscillator\r\n"
    "011 : Crystal Oscillator, fast rising power\r\n"
    "100 : Crystal Oscillator, BOD enabled\r\n"
    "101 : Ceramic Resonator\r\n"
    "110 : Ceramic Resonator, fast rising power\r\n"
    "111 : Ceramic Resonator, BOD enabled";
constexpr const char* ClockSourceATmega8 =
    "0000 : External Clock\r\n"
    "0001 : Calibrated Internal RC Oscillator 1.0 MHz\r\n"
    "0010 : Calibrated Internal RC Oscillator 2.0 MHz\r\n"
    "0011 : Calibrated Internal RC Oscillator 4.0 MHz\r\n"
    "0100 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0101 : External RC Oscillator 0.1 - 0.9MHz\r\n"
    "0110 : External RC Oscillator 0.9 - 3.0MHz\r\n"
    "0111 : External RC Oscillator 3.0 - 8.0MHz\r\n"
    "1000 : External RC Oscillator 8.0 - 12.0MHz\r\n"
    "1001 : External Low-Frequency Crystal 32.768kHz\r\n"
    "1010 : External Crystal/Ceramic Resonator Oscillator 0.4 - 0.9MHz\r\n"
    "1011 : External Crystal/Ceramic Resonator Oscillator 0.4 - 0.9MHz\r\n"
    "1100 : External Crystal/Ceramic Resonator Oscillator 0.9 - 3.0MHz\r\n"
    "1101 : External Crystal/Ceramic Resonator Oscillator 0.9 - 3.0MHz\r\n"
    "1110 : External Crystal/Ceramic Resonator Oscillator 3.0 - 8MHz\r\n"
    "1111 : External Crystal/Ceramic Resonator Oscillator 3.0 - 8MHz";
constexpr const char* ClockSourceATmega32 =
    "0000 : External Clock\r\n"
    "0001 : Calibrated Internal RC Oscillator 1.0 MHz\r\n"
    "0010 : Calibrated Internal RC Oscillator 2.0 MHz\r\n"
    "0011 : Calibrated Internal RC Oscillator 4.0 MHz\r\n"
    "0100 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0101 : External RC Oscillator 0.1 - 0.9MHz\r\n"
    "0110 : External RC Oscillator 0.9 - 3.0MHz\r\n"
    "0111 : External RC Oscillator 3.0 - 8.0MHz\r\n"
    "1000 : External RC Oscillator 8.0 - 12.0MHz\r\n"
    "1001 : External Low-Frequency Crystal 32.768kHz\r\n"
    "1010 : External Crystal/Ceramic Resonator Oscillator 0.4 - 0.9MHz\r\n"
    "1011 : External Crystal/Ceramic Resonator Oscillator 0.4 - 0.9MHz\r\n"
    "1100 : External Crystal/Ceramic Resonator Oscillator 0.9 - 3.0MHz\r\n"
    "1101 : External Crystal/Ceramic Resonator Oscillator 0.9 - 3.0MHz\r\n"
    "1110 : External Crystal/Ceramic Resonator Oscillator 3.0 - 12MHz\r\n"
    "1111 : External Crystal/Ceramic Resonator Oscillator 3.0 - 12MHz";
constexpr const char* ClockSourceATmega323 =
    "0000 : External Clock, Fast Rising Power\r\n"
    "0001 : External Clock, BOD Enabled\r\n"
    "0010 : Internal RC Oscillator, Slowly Rising Power\r\n"
    "0011 : Internal RC Oscillator, Fast Rising Power\r\n"
    "0100 : Internal RC Oscillator, BOD Enabled\r\n"
    "0101 : External RC Oscillator, Slowly Rising Power\r\n"
    "0110 : External RC Oscillator, Fast Rising Power\r\n"
    "0111 : External RC Oscillator, BOD Enabled\r\n"
    "1000 : External Low-Frequency Crystal, Slowly Rising Power\r\n"
    "1001 : External Low-Frequency Crystal, Fast Rising Power\r\n"
    "1010 : Crystal Oscillator, Slowly Rising Power\r\n"
    "1011 : Crystal Oscillator, Fast Rising Power\r\n"
    "1100 : Crystal Oscillator, BOD Enabled\r\n"
    "1101 : Ceramic Resonator, Slowly Rising Power\r\n"
    "1110 : Ceramic Resonator, Fast Rising Power\r\n"
    "1111 : Ceramic Resonator, BOD Enabled";
constexpr const char* ClockSourceATmega161 =
    "000 : External Clock, fast rising power\r\n"
    "001 : External Clock, BOD enabled\r\n"
    "010 : Crystal Oscillator\r\n"
    "011 : Crystal Oscillator, fast rising power\r\n"
    "100 : Crystal Oscillator, BOD enabled\r\n"
    "101 : Ceramic Resonator\r\n"
    "110 : Ceramic Resonator, fast rising power\r\n"
    "111 : Ceramic Resonator, BOD enabled";
constexpr const char* ClockSourceATmega163 =
    "0000 : External Clock, fast rising power\r\n"
    "0001 : External Clock, BOD enabled\r\n"
    "0010 : Internal RC Oscillator, slowly rising power\r\n"
    "0011 : Internal RC Oscillator, fast rising power\r\n"
    "0100 : Internal RC Oscillator, BOD enabled\r\n"
    "0101 : External RC Oscillator, slowly rising power\r\n"
    "0110 : External RC Oscillator, fast rising power\r\n"
    "0111 : External RC Oscillator, BOD enabled\r\n"
    "1000 : External Low-Frequency Crystal, slowly rising power\r\n"
    "1001 : External Low-Frequency Crystal, fast rising power\r\n"
    "1010 : Crystal Oscillator, slowly rising power\r\n"
    "1011 : Crystal Oscillator, fast rising power\r\n"
    "1100 : Crystal Oscillator, BOD enabled\r\n"
    "1101 : Ceramic Resonator, slowly rising power\r\n"
    "1110 : Ceramic Resonator, fast rising power\r\n"
    "1111 : Ceramic Resonator, BOD enabled";
constexpr const char* ClockSourceATmega162 =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0100 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up)\r\n"
    "0101 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up)\r\n"
    "0110 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up, internal capacitors)\r\n"
    "0111 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up, internal capacitors)\r\n"
    "1000 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1001 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1010 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1011 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1100 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1101 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1110 : External Crystal/Ceramic Resonator 8.0 MHz >\r\n"
    "1111 : External Crystal/Ceramic Resonator 8.0 MHz >";
constexpr const char* ClockSourceATmega169 =
    "0000 : External Clock\r\n"
    "0001 : Reserved\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0110 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up)\r\n"
    "0111 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up)\r\n"
    "1000 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1001 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1010 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1011 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1100 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1101 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1110 : External Crystal/Ceramic Resonator 8.0 MHz >\r\n"
    "1111 : External Crystal/Ceramic Resonator 8.0 MHz >";
constexpr const char* ClockSourceATtiny13 =
    "00 : External Clock\r\n"
    "01 : Calibrated Internal RC Oscillator 4.8 MHz\r\n"
    "10 : Calibrated Internal RC Oscillator 9.6 MHz\r\n"
    "11 : 128kHz Internal Oscillator";
constexpr const char* ClockSourceATtiny2313 =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 4.0 MHz\r\n"
    "0100 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0110 : Internal 128kHz Watchdog Oscillator\r\n"
    "1000 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1001 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1010 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1011 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1100 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1101 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1110 : External Crystal/Ceramic Resonator 8.0 MHz >\r\n"
    "1111 : External Crystal/Ceramic Resonator 8.0 MHz >";
constexpr const char* ClockSourceATmega48 =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0011 : Internal 128kHz RC Oscillator\r\n"
    "0100 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up)\r\n"
    "0101 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up)\r\n"
    "0110 : Full Swing Crystal Oscillator 0.4 - 20 MHz\r\n"
    "0111 : Full Swing Crystal Oscillator 0.4 - 20 MHz\r\n"
    "1000 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1001 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1010 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1011 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1100 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1101 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1110 : Low Power Crystal Oscillator 8.0 - 16.0 MHz\r\n"
    "1111 : Low Power Crystal Oscillator 8.0 - 16.0 MHz";
constexpr const char* ClockSourceATmega165 =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0110 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up)\r\n"
    "0111 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up)\r\n"
    "1000 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1001 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1010 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1011 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1100 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1101 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1110 : External Crystal/Ceramic Resonator 8.0 MHz >\r\n"
    "1111 : External Crystal/Ceramic Resonator 8.0 MHz >";
constexpr const char* ClockSourceAT90CAN128 =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0100 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up)\r\n"
    "0101 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up)\r\n"
    "0110 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up, internal capacitors)\r\n"
    "0111 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up, internal capacitors)\r\n"
    "1000 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1001 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1010 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1011 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1100 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1101 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1110 : External Crystal/Ceramic Resonator 8.0 MHz >\r\n"
    "1111 : External Crystal/Ceramic Resonator 8.0 MHz >";
constexpr const char* ClockSourceATmega329 =
    "0000 : External Clock 0 - 16 MHz\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0110 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up)\r\n"
    "0111 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up)\r\n"
    "1000 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1001 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1010 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1011 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1100 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1101 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1110 : External Crystal/Ceramic Resonator 8.0 MHz >\r\n"
    "1111 : External Crystal/Ceramic Resonator 8.0 MHz >";
constexpr const char* ClockSourceATmega640 =
    "0000 : External Clock 0 - 16 MHz\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0011 : Internal 128kHz RC Oscillator\r\n"
    "0100 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up)\r\n"
    "0101 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up)\r\n"
    "0110 : Full Swing Crystal Oscillator 0.4 - 16 MHz\r\n"
    "0111 : Full Swing Crystal Oscillator 0.4 - 16 MHz\r\n"
    "1000 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1001 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1010 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1011 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1100 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1101 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1110 : Low Power Crystal Oscillator 8.0 - 16.0 MHz\r\n"
    "1111 : Low Power Crystal Oscillator 8.0 - 16.0 MHz";
constexpr const char* ClockSourceATmega128RFA1 =
    "0000 : External Clock 0 - 16 MHz\r\n"
    "0001 : Reserved\r\n"
    "0010 : Calibrated Internal RC Oscillator 16.0 MHz\r\n"
    "0011 : Internal 128kHz RC Oscillator\r\n"
    "0100 : Reserved\r\n"
    "0101 : Reserved\r\n"
    "0110 : Transceiver Clock (258 CK / 1K CK start-up)\r\n"
    "0111 : Transceiver Clock (1K CK / 16K CK start-up)\r\n"
    "1000 : Reserved\r\n"
    "1001 : Reserved\r\n"
    "1010 : Reserved\r\n"
    "1011 : Reserved\r\n"
    "1111 : Transceiver Clock";
constexpr const char* ClockSourceATtiny25 =
    "0000 : External Clock\r\n"
    "0001 : PLL Clock 16 MHz\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0011 : ATtiny15 Compatibility Mode 6.4 MHz\r\n"
    "0100 : Internal 128kHz Watchdog Oscillator\r\n"
    "0110 : External Low-Frequency Crystal 32.768 kHz\r\n"
    "1000 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1001 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1010 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1011 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1100 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1101 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1110 : External Crystal/Ceramic Resonator 8.0 MHz >\r\n"
    "1111 : External Crystal/Ceramic Resonator 8.0 MHz >";
constexpr const char* ClockSourceAT90PWM23 =
    "0000 : External Clock 0 - 16 MHz\r\n"
    "0001 : PLL Clock 64 MHz / 4 driven by External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0011 : PLL Clock 64 MHz / 4 driven by Calibrated Internal RC Oscillator\r\n"
    "0100 : External Crystal/Ceramic Resonator, PLL driven by External Crystal\r\n"
    "0101 : PLL Clock 64 MHz / 4 driven by External Crystal\r\n"
    "1001 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1011 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1101 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1111 : External Crystal/Ceramic Resonator 8.0 - 16.0 MHz";
constexpr const char* ClockSourceATmega164 =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0011 : Internal 128kHz RC Oscillator\r\n"
    "0100 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up)\r\n"
    "0101 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up)\r\n"
    "0110 : Full Swing Crystal Oscillator 0.4 - 20 MHz\r\n"
    "0111 : Full Swing Crystal Oscillator 0.4 - 20 MHz\r\n"
    "1000 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1001 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1010 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1011 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1100 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1101 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1110 : Low Power Crystal Oscillator 8.0 MHz >\r\n"
    "1111 : Low Power Crystal Oscillator 8.0 MHz >";
constexpr const char* ClockSourceATmega406 =
    "0 : 32kHz Crystal Oscillator\r\n"
    "1 : Calibrated Fast RC Oscillator";
constexpr const char* ClockSourceATtiny24 =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0100 : Internal 128kHz Watchdog Oscillator\r\n"
    "0110 : External Low-Frequency Crystal 32.768 kHz\r\n"
    "1000 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1001 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1010 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1011 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1100 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1101 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1110 : Low Power Crystal Oscillator 8.0 MHz >\r\n"
    "1111 : Low Power Crystal Oscillator 8.0 MHz >";
constexpr const char* ClockSourceATtiny261 =
    "0000 : External Clock\r\n"
    "0001 : PLL Clock 16 MHz\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0011 : Internal 128kHz Watchdog Oscillator\r\n"
    "0100 : External Low-Frequency Crystal 32.768 kHz\r\n"
    "0101 : Reserved\r\n"
    "0110 : Reserved\r\n"
    "0111 : Reserved\r\n"
    "1000 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1001 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1010 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1011 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1100 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1101 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1110 : Low Power Crystal Oscillator 8.0 MHz >\r\n"
    "1111 : Low Power Crystal Oscillator 8.0 MHz >";
constexpr const char* ClockSourceATtiny1634 =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0100 : Internal 32kHz Ultra Low Power Oscillator\r\n"
    "1000 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1001 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1010 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1011 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1100 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1101 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1110 : Low Power Crystal Oscillator 8.0 MHz >\r\n"
    "1111 : Low Power Crystal Oscillator 8.0 MHz >";
constexpr const char* ClockSourceATtiny441 =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0100 : Internal Ultra Low Power Oscillator (frequency set by ULPOSCSEL)\r\n"
    "0110 : External Low-Frequency Crystal 32.768 kHz\r\n"
    "1000 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1010 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1011 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1100 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1101 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1110 : Low Power Crystal Oscillator 8.0 MHz >\r\n"
    "1111 : Low Power Crystal Oscillator 8.0 MHz >";
constexpr const char* ClockSourceATtiny828 =
    "00 : External Clock\r\n"
    "01 : Reserved\r\n"
    "10 : Calibrated Internal 8MHz Oscillator\r\n"
    "11 : Internal 32KHz Ultra Low Power Oscillator";
constexpr const char* ClockSourceATtiny87 =
    "0000 : External Clock\r\n"
    "0001 : Reserved\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0011 : Internal 128kHz Watchdog Oscillator\r\n"
    "0100 : External Low-Frequency Crystal 32.768 kHz\r\n"
    "0101 : Reserved\r\n"
    "0110 : Reserved\r\n"
    "1000 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1001 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1010 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1011 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1100 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1101 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1110 : Low Power Crystal Oscillator 8.0 MHz >\r\n"
    "1111 : Low Power Crystal Oscillator 8.0 MHz >";
constexpr const char* ClockSourceATtiny48 =
    "00 : External Clock\r\n"
    "10 : Calibrated Internal 8 MHz Oscillator\r\n"
    "11 : 128kHz Internal Oscillator";
constexpr const char* ClockSourceATtiny43U =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal 8 MHz Oscillator\r\n"
    "0011 : 128kHz Internal Oscillator";
constexpr const char* ClockSourceATmega16M1 =
    "0000 : External Clock 0 - 16 MHz\r\n"
    "0001 : PLL Clock 64 MHz / 4 driven by External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0011 : PLL Clock 64 MHz / 4 driven by Calibrated Internal RC Oscillator\r\n"
    "0100 : External Crystal/Ceramic Resonator, PLL driven by External Crystal\r\n"
    "0101 : PLL Clock 64 MHz / 4 driven by External Crystal\r\n"
    "1000 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1001 : External Crystal/Ceramic Resonator 0.4 - 0.9 MHz\r\n"
    "1010 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1011 : External Crystal/Ceramic Resonator 0.9 - 3.0 MHz\r\n"
    "1100 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1101 : External Crystal/Ceramic Resonator 3.0 - 8.0 MHz\r\n"
    "1110 : External Crystal/Ceramic Resonator 8.0 - 16.0 MHz\r\n"
    "1111 : External Crystal/Ceramic Resonator 8.0 - 16.0 MHz";
constexpr const char* ClockSourceATmega8U2 =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0100 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up)\r\n"
    "0101 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up)\r\n"
    "1000 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1001 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1010 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1011 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1100 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1101 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1110 : Low Power Crystal Oscillator 8.0 - 16.0 MHz\r\n"
    "1111 : Low Power Crystal Oscillator 8.0 - 16.0 MHz";
constexpr const char* ClockSourceATmega16U4 =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0100 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up)\r\n"
    "0101 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up)\r\n"
    "1000 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1001 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1010 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1011 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1100 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1101 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1110 : Low Power Crystal Oscillator 8.0 - 16.0 MHz\r\n"
    "1111 : Low Power Crystal Oscillator 8.0 - 16.0 MHz";
constexpr const char* ClockSourceAT90USB646 =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0100 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up)\r\n"
    "0101 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up)\r\n"
    "0110 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up, internal capacitors)\r\n"
    "1000 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1001 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1010 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1011 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1100 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1101 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1110 : Low Power Crystal Oscillator 8.0 - 16.0 MHz\r\n"
    "1111 : Low Power Crystal Oscillator 8.0 - 16.0 MHz";
constexpr const char* ClockSourceAT90USB1286 =
    "0000 : External Clock\r\n"
    "0010 : Calibrated Internal RC Oscillator 8.0 MHz\r\n"
    "0100 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up)\r\n"
    "0101 : External Low-Frequency Crystal 32.768 kHz (32K CK start-up)\r\n"
    "0110 : External Low-Frequency Crystal 32.768 kHz (1K CK start-up, internal capacitors)\r\n"
    "1000 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1001 : Low Power Crystal Oscillator 0.4 - 0.9 MHz\r\n"
    "1010 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1011 : Low Power Crystal Oscillator 0.9 - 3.0 MHz\r\n"
    "1100 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1101 : Low Power Crystal Oscillator 3.0 - 8.0 MHz\r\n"
    "1110 : Low Power Crystal Oscillator 8.0 MHz >\r\n"
    "1111 : Low Power Crystal Oscillator 8.0 MHz >";

struct Delays {
    uint8_t Erase;
    uint8_t Flash;
    uint8_t EEPROM;
};

// Which bytes data polling cannot confirm.
enum class PollValues : uint8_t {
    Standard, // 0x7F and 0x80
    Mega103,  // 0x7F, 0x80 and 0xFF
    None,     // no value
    Untouched // the set is left as created
};

struct DeviceRow {
    const char* Name;
    uint8_t Code;
    uint8_t Modes;
    int CalibrationBytes;
    int FlashSize;
    int EEPROMSize;
    // Older devices first carry a set that no programmer type selects; the
    // device copies its delays from that set.
    bool HasUnusedSet;
    Delays UnusedSetDelays;
    uint8_t SetModes;
    uint32_t Features;
    Delays SetDelays;
    const FuseRow* LowFuse;
    const FuseRow* LockBits;
    const FuseRow* ExtFuses;
    const FuseRow* HighFuses;
    std::array<const char*, 4> Signatures;
    PollValues Values;
    int FlashPageSize;
    int EEPROMPageSize;
    const char* BootSize;
    const char* ClockSource;
    const char* BODLevel;
    const char* ULPFrequency;
    TFuseEditorKind Editor;
};

constexpr DeviceRow DeviceRows[] = {
    {.Name = "ATtiny12", .Code = 0x74, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 1024, .EEPROMSize = 64,
     .HasUnusedSet = true, .UnusedSetDelays = {7, 4, 7},
     .SetModes = 0x56, .Features = 0x2000F7, .SetDelays = {50, 5, 9},
     .LowFuse = &LowATtiny12, .LockBits = &LockATtiny12, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9005"}, .Values = PollValues::Standard,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny12, .BODLevel = BODLevelATtiny12, .ULPFrequency = nullptr,
     .Editor = fekTiny1011},
    {.Name = "ATtiny15", .Code = 0x76, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 1024, .EEPROMSize = 64,
     .HasUnusedSet = true, .UnusedSetDelays = {9, 5, 9},
     .SetModes = 0x56, .Features = 0x200077, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATtiny15, .LockBits = &LockATtiny15, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9006"}, .Values = PollValues::Standard,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny15, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekTiny1011},
    {.Name = "ATtiny22", .Code = 0x72, .Modes = 0x56, .CalibrationBytes = 0,
     .FlashSize = 2048, .EEPROMSize = 128,
     .HasUnusedSet = true, .UnusedSetDelays = {50, 5, 5},
     .SetModes = 0x56, .Features = 0x3F, .SetDelays = {18, 9, 9},
     .LowFuse = &LowATtiny22, .LockBits = &LockATtiny22, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9106"}, .Values = PollValues::Standard,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = nullptr, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekTiny22},
    {.Name = "ATtiny26", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 4,
     .FlashSize = 2048, .EEPROMSize = 128,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x893F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATtiny26, .LockBits = &LockATtiny26, .ExtFuses = nullptr, .HighFuses = &HighATtiny26,
     .Signatures = {"1E9109"}, .Values = PollValues::Standard,
     .FlashPageSize = 32, .EEPROMPageSize = 1,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny26, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny28", .Code = 0x71, .Modes = 0x00, .CalibrationBytes = 1,
     .FlashSize = 2048, .EEPROMSize = 0,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x00, .Features = 0x20005C, .SetDelays = {50, 5, 5},
     .LowFuse = nullptr, .LockBits = nullptr, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9107"}, .Values = PollValues::Untouched,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = nullptr, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekTiny1011},
    {.Name = "AT90S1200", .Code = 0x75, .Modes = 0x1E, .CalibrationBytes = 0,
     .FlashSize = 1024, .EEPROMSize = 64,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x1E, .Features = 0x200010, .SetDelays = {19, 9, 9},
     .LowFuse = nullptr, .LockBits = &LockAT90S1200, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9001"}, .Values = PollValues::None,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = nullptr, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekBase},
    {.Name = "AT90S2313", .Code = 0x20, .Modes = 0x1E, .CalibrationBytes = 0,
     .FlashSize = 2048, .EEPROMSize = 128,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x1E, .Features = 0x200031, .SetDelays = {18, 9, 9},
     .LowFuse = nullptr, .LockBits = &LockAT90S1200, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9101"}, .Values = PollValues::Standard,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = nullptr, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekBase},
    {.Name = "AT90S2323", .Code = 0x72, .Modes = 0x16, .CalibrationBytes = 0,
     .FlashSize = 2048, .EEPROMSize = 128,
     .HasUnusedSet = true, .UnusedSetDelays = {50, 5, 5},
     .SetModes = 0x16, .Features = 0x20003F, .SetDelays = {18, 9, 9},
     .LowFuse = &LowAT90S2323, .LockBits = &LockAT90S2323, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9102"}, .Values = PollValues::Standard,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = nullptr, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekTiny22},
    {.Name = "AT90S2343", .Code = 0x72, .Modes = 0x16, .CalibrationBytes = 0,
     .FlashSize = 2048, .EEPROMSize = 128,
     .HasUnusedSet = true, .UnusedSetDelays = {50, 5, 5},
     .SetModes = 0x16, .Features = 0x20003F, .SetDelays = {18, 9, 9},
     .LowFuse = &LowATtiny22, .LockBits = &LockAT90S2323, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9103"}, .Values = PollValues::Standard,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = nullptr, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekTiny22},
    {.Name = "AT90S2333", .Code = 0x71, .Modes = 0x14, .CalibrationBytes = 0,
     .FlashSize = 2048, .EEPROMSize = 128,
     .HasUnusedSet = true, .UnusedSetDelays = {50, 5, 5},
     .SetModes = 0x16, .Features = 0x3F, .SetDelays = {18, 9, 9},
     .LowFuse = &LowAT90S2333, .LockBits = &LockATtiny15, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9105"}, .Values = PollValues::Standard,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = ClockSourceAT90S2333, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekTiny2},
    {.Name = "AT90S4433", .Code = 0x71, .Modes = 0x16, .CalibrationBytes = 0,
     .FlashSize = 4096, .EEPROMSize = 256,
     .HasUnusedSet = true, .UnusedSetDelays = {50, 5, 5},
     .SetModes = 0x16, .Features = 0x20003F, .SetDelays = {18, 9, 9},
     .LowFuse = &LowAT90S2333, .LockBits = &LockATtiny15, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9203"}, .Values = PollValues::Standard,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = ClockSourceAT90S2333, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekTiny2},
    {.Name = "AT90S4414", .Code = 0x28, .Modes = 0x1E, .CalibrationBytes = 0,
     .FlashSize = 4096, .EEPROMSize = 256,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x1E, .Features = 0x200031, .SetDelays = {18, 9, 9},
     .LowFuse = nullptr, .LockBits = &LockAT90S1200, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9201"}, .Values = PollValues::Standard,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = nullptr, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekBase},
    {.Name = "AT90S8535", .Code = 0x50, .Modes = 0x5E, .CalibrationBytes = 0,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x5E, .Features = 0x20003F, .SetDelays = {18, 9, 10},
     .LowFuse = &LowAT90S2323, .LockBits = &LockATtiny22, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9303"}, .Values = PollValues::Standard,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = nullptr, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekTiny22},
    {.Name = "AT90S8515", .Code = 0x75, .Modes = 0x5E, .CalibrationBytes = 0,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x5E, .Features = 0x200031, .SetDelays = {18, 9, 9},
     .LowFuse = nullptr, .LockBits = &LockAT90S1200, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9301"}, .Values = PollValues::Standard,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = nullptr, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekBase},
    {.Name = "ATmega8", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 4,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x893F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8, .LockBits = &LockATmega8, .ExtFuses = nullptr, .HighFuses = &HighATmega8,
     .Signatures = {"1E9307"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 1,
     .BootSize = BootSizeATmega8, .ClockSource = ClockSourceATmega8, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega8515", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 4,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x893F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8, .LockBits = &LockATmega8, .ExtFuses = nullptr, .HighFuses = &HighATmega8515,
     .Signatures = {"1E9306"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 0,
     .BootSize = BootSizeATmega8, .ClockSource = ClockSourceATmega8, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega8535", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 4,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x893F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8, .LockBits = &LockATmega8, .ExtFuses = nullptr, .HighFuses = &HighATmega8535,
     .Signatures = {"1E9308"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 0,
     .BootSize = BootSizeATmega8, .ClockSource = ClockSourceATmega8, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega32", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 4,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x893F, .SetDelays = {9, 5, 10},
     .LowFuse = &LowATmega8, .LockBits = &LockATmega8, .ExtFuses = nullptr, .HighFuses = &HighATmega32,
     .Signatures = {"1E9502"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 1,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega32, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega16", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 4,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x4893F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8, .LockBits = &LockATmega16, .ExtFuses = nullptr, .HighFuses = &HighATmega32,
     .Signatures = {"1E9403"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 1,
     .BootSize = BootSizeATmega16, .ClockSource = ClockSourceATmega8, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega103", .Code = 0x50, .Modes = 0x56, .CalibrationBytes = 0,
     .FlashSize = 131072, .EEPROMSize = 4096,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x20053F, .SetDelays = {112, 22, 112},
     .LowFuse = &LowATmega103, .LockBits = &LockATtiny15, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9701", "1E0101"}, .Values = PollValues::Mega103,
     .FlashPageSize = 256, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = nullptr, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekMega103},
    {.Name = "ATmega323", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x97E, .SetDelays = {32, 16, 4},
     .LowFuse = &LowATmega323, .LockBits = &LockATmega16, .ExtFuses = nullptr, .HighFuses = &HighATmega323,
     .Signatures = {"1E9501"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 0,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega323, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega64", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 4,
     .FlashSize = 65536, .EEPROMSize = 2048,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x57, .Features = 0x8B3F, .SetDelays = {9, 5, 16},
     .LowFuse = &LowATmega8, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega64, .HighFuses = &HighATmega32,
     .Signatures = {"1E9602"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 1,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega8, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega128", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 4,
     .FlashSize = 131072, .EEPROMSize = 4096,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x8B3F, .SetDelays = {9, 5, 10},
     .LowFuse = &LowATmega8, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega128, .HighFuses = &HighATmega32,
     .Signatures = {"1E9702"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 1,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega8, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega161", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x13F, .SetDelays = {28, 14, 28},
     .LowFuse = &LowATmega161, .LockBits = &LockATmega8, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9401"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = ClockSourceATmega161, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega163", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x93F, .SetDelays = {32, 16, 4},
     .LowFuse = &LowATmega323, .LockBits = &LockATmega8, .ExtFuses = nullptr, .HighFuses = &HighATmega163,
     .Signatures = {"1E9402"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 0,
     .BootSize = BootSizeATmega16, .ClockSource = ClockSourceATmega163, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega162", .Code = 0x00, .Modes = 0x57, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega162, .HighFuses = &HighATmega162,
     .Signatures = {"1E9404"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega16, .ClockSource = ClockSourceATmega162, .BODLevel = BODLevelATmega162, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega169", .Code = 0x00, .Modes = 0x57, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 10},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega169, .HighFuses = &HighATmega169,
     .Signatures = {"1E9405", "1E9411"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega16, .ClockSource = ClockSourceATmega169, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny13", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 1024, .EEPROMSize = 64,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x18097F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATtiny13, .LockBits = &LockATtiny26, .ExtFuses = &ExtATmega162, .HighFuses = &HighATtiny13,
     .Signatures = {"1E9007"}, .Values = PollValues::Standard,
     .FlashPageSize = 32, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny13, .BODLevel = BODLevelATtiny13, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny2313", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 2,
     .FlashSize = 2048, .EEPROMSize = 128,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATtiny2313, .LockBits = &LockATtiny26, .ExtFuses = &ExtATtiny2313, .HighFuses = &HighATtiny2313,
     .Signatures = {"1E910A"}, .Values = PollValues::Standard,
     .FlashPageSize = 32, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny2313, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny4313", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 2,
     .FlashSize = 4096, .EEPROMSize = 256,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATtiny2313, .LockBits = &LockATtiny26, .ExtFuses = &ExtATtiny2313, .HighFuses = &HighATtiny2313,
     .Signatures = {"1E920D"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny2313, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega48", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 4096, .EEPROMSize = 256,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x180B7F, .SetDelays = {11, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega48, .ExtFuses = &ExtATtiny2313, .HighFuses = &HighATmega48,
     .Signatures = {"1E9205", "1E920A", "1E9210"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATmega48, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega88", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x180B7F, .SetDelays = {11, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega88, .HighFuses = &HighATmega48,
     .Signatures = {"1E930A", "1E930F", "1E9316"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega8, .ClockSource = ClockSourceATmega48, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega168", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x180B7F, .SetDelays = {11, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega88, .HighFuses = &HighATmega48,
     .Signatures = {"1E9406", "1E940B", "1E9415"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega16, .ClockSource = ClockSourceATmega48, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega328", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x180B7F, .SetDelays = {11, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega328, .HighFuses = &HighATmega328,
     .Signatures = {"1E950F", "1E9514", "1E9516"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega48, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega165", .Code = 0x00, .Modes = 0x57, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 10},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega165, .HighFuses = &HighATmega162,
     .Signatures = {"1E9407", "1E9410"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega16, .ClockSource = ClockSourceATmega165, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega325", .Code = 0x00, .Modes = 0x57, .CalibrationBytes = 1,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 10},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega169, .HighFuses = &HighATmega169,
     .Signatures = {"1E9505", "1E950D"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega165, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega3250", .Code = 0x00, .Modes = 0x57, .CalibrationBytes = 1,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 10},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega169, .HighFuses = &HighATmega169,
     .Signatures = {"1E9506", "1E950E"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega165, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega645", .Code = 0x00, .Modes = 0x57, .CalibrationBytes = 1,
     .FlashSize = 65536, .EEPROMSize = 2048,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 10},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega169, .HighFuses = &HighATmega169,
     .Signatures = {"1E9605", "1E960D"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega165, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega6450", .Code = 0x00, .Modes = 0x57, .CalibrationBytes = 1,
     .FlashSize = 65536, .EEPROMSize = 2048,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 10},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega169, .HighFuses = &HighATmega169,
     .Signatures = {"1E9606", "1E960E"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega165, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "AT90CAN128", .Code = 0x00, .Modes = 0x57, .CalibrationBytes = 1,
     .FlashSize = 131072, .EEPROMSize = 4096,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 10},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtAT90CAN128, .HighFuses = &HighATmega169,
     .Signatures = {"1E9781"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceAT90CAN128, .BODLevel = BODLevelAT90CAN128, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "MORVEKM162", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega162, .HighFuses = &HighATmega162,
     .Signatures = {"1E9404"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega16, .ClockSource = ClockSourceATmega162, .BODLevel = BODLevelATmega162, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "MORVEK8515", .Code = 0x75, .Modes = 0x1E, .CalibrationBytes = 0,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x1E, .Features = 0x31, .SetDelays = {18, 9, 9},
     .LowFuse = nullptr, .LockBits = &LockAT90S1200, .ExtFuses = nullptr, .HighFuses = nullptr,
     .Signatures = {"1E9301"}, .Values = PollValues::Standard,
     .FlashPageSize = 0, .EEPROMPageSize = 0,
     .BootSize = nullptr, .ClockSource = nullptr, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekBase},
    {.Name = "ATmega329", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega329, .HighFuses = &HighATmega162,
     .Signatures = {"1E9503", "1E950B"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega329, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega3290", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega329, .HighFuses = &HighATmega162,
     .Signatures = {"1E9504", "1E950C"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega329, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega649", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 65536, .EEPROMSize = 2048,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega329, .HighFuses = &HighATmega162,
     .Signatures = {"1E9603", "1E960B"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega329, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega6490", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 65536, .EEPROMSize = 2048,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega329, .HighFuses = &HighATmega162,
     .Signatures = {"1E9604", "1E960C"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega329, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega640", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 65536, .EEPROMSize = 4096,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega640, .HighFuses = &HighATmega162,
     .Signatures = {"1E9608"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega640, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega1280", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 131072, .EEPROMSize = 4096,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega640, .HighFuses = &HighATmega162,
     .Signatures = {"1E9703"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega640, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega1281", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 131072, .EEPROMSize = 4096,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega640, .HighFuses = &HighATmega162,
     .Signatures = {"1E9704"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega640, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega128RFA1", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 131072, .EEPROMSize = 4096,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 13},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega128RFA1, .HighFuses = &HighATmega162,
     .Signatures = {"1EA701"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega128RFA1, .BODLevel = BODLevelATmega128RFA1, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega2560", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 262144, .EEPROMSize = 4096,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x186B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega640, .HighFuses = &HighATmega162,
     .Signatures = {"1E9801"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega640, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega2561", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 262144, .EEPROMSize = 4096,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x186B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega640, .HighFuses = &HighATmega162,
     .Signatures = {"1E9802"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega640, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny25", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 2048, .EEPROMSize = 128,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATtiny26, .ExtFuses = &ExtATtiny25, .HighFuses = &HighATmega48,
     .Signatures = {"1E9108"}, .Values = PollValues::Standard,
     .FlashPageSize = 32, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny25, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny45", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 4096, .EEPROMSize = 256,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny25, .HighFuses = &HighATmega48,
     .Signatures = {"1E9206"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny25, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny85", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATtiny26, .ExtFuses = &ExtATtiny25, .HighFuses = &HighATmega48,
     .Signatures = {"1E930B"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny25, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "AT90PWM2/3", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtAT90PWM23, .HighFuses = &HighAT90PWM23,
     .Signatures = {"1E9381", "1E9383"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega8, .ClockSource = ClockSourceAT90PWM23, .BODLevel = BODLevelAT90PWM23, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega164", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega640, .HighFuses = &HighATmega162,
     .Signatures = {"1E940A", "1E940F"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega16, .ClockSource = ClockSourceATmega164, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega324", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega640, .HighFuses = &HighATmega162,
     .Signatures = {"1E9508", "1E9511", "1E9515", "1E9517"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega164, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega644", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 65536, .EEPROMSize = 2048,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega640, .HighFuses = &HighATmega162,
     .Signatures = {"1E960A", "1E9609"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega164, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega406", .Code = 0x00, .Modes = 0x01, .CalibrationBytes = 1,
     .FlashSize = 40960, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x01, .Features = 0x97F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega406, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega406, .HighFuses = &HighATmega406,
     .Signatures = {"1E9507"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 0,
     .BootSize = BootSizeATmega406, .ClockSource = ClockSourceATmega406, .BODLevel = nullptr, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny24", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 2048, .EEPROMSize = 128,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny25, .HighFuses = &HighAT90PWM23,
     .Signatures = {"1E910B"}, .Values = PollValues::Standard,
     .FlashPageSize = 32, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny24, .BODLevel = BODLevelATtiny24, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny44", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 4096, .EEPROMSize = 256,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny25, .HighFuses = &HighAT90PWM23,
     .Signatures = {"1E9207"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny24, .BODLevel = BODLevelATtiny24, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny84", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny25, .HighFuses = &HighAT90PWM23,
     .Signatures = {"1E930C"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny24, .BODLevel = BODLevelATtiny24, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "AT90CAN32", .Code = 0x00, .Modes = 0x57, .CalibrationBytes = 1,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 10},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtAT90CAN128, .HighFuses = &HighATmega169,
     .Signatures = {"1E9581"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceAT90CAN128, .BODLevel = BODLevelAT90CAN128, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "AT90CAN64", .Code = 0x00, .Modes = 0x57, .CalibrationBytes = 1,
     .FlashSize = 65536, .EEPROMSize = 2048,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 10},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtAT90CAN128, .HighFuses = &HighATmega169,
     .Signatures = {"1E9681"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceAT90CAN128, .BODLevel = BODLevelAT90CAN128, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "AT90PWM316", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtAT90PWM23, .HighFuses = &HighAT90PWM23,
     .Signatures = {"1E9483"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceAT90PWM23, .BODLevel = BODLevelAT90PWM23, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny261", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 2048, .EEPROMSize = 128,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x80B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny25, .HighFuses = &HighATmega48,
     .Signatures = {"1E910C"}, .Values = PollValues::Standard,
     .FlashPageSize = 32, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny261, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny1634", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 4,
     .FlashSize = 16384, .EEPROMSize = 256,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x80B7F, .SetDelays = {9, 5, 4},
     .LowFuse = &LowATtiny1634, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny1634, .HighFuses = &HighATmega48,
     .Signatures = {"1E9412"}, .Values = PollValues::Standard,
     .FlashPageSize = 32, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny1634, .BODLevel = BODLevelATtiny1634, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny441", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 4,
     .FlashSize = 4096, .EEPROMSize = 256,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x80B7F, .SetDelays = {9, 5, 4},
     .LowFuse = &LowATtiny1634, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny441, .HighFuses = &HighATmega48,
     .Signatures = {"1E9215"}, .Values = PollValues::Standard,
     .FlashPageSize = 16, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny441, .BODLevel = BODLevelATtiny1634, .ULPFrequency = ULPFrequencyATtiny441,
     .Editor = fekMega128},
    {.Name = "ATtiny841", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 4,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x80B7F, .SetDelays = {9, 5, 4},
     .LowFuse = &LowATtiny1634, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny441, .HighFuses = &HighATmega48,
     .Signatures = {"1E9315"}, .Values = PollValues::Standard,
     .FlashPageSize = 16, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny441, .BODLevel = BODLevelATtiny1634, .ULPFrequency = ULPFrequencyATtiny441,
     .Editor = fekMega128},
    {.Name = "ATtiny828", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 4,
     .FlashSize = 8192, .EEPROMSize = 256,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x80B7F, .SetDelays = {9, 5, 4},
     .LowFuse = &LowATtiny828, .LockBits = &LockATtiny828, .ExtFuses = &ExtATtiny828, .HighFuses = &HighATmega48,
     .Signatures = {"1E9314"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega8, .ClockSource = ClockSourceATtiny828, .BODLevel = BODLevelATtiny1634, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny461", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 4096, .EEPROMSize = 256,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x80B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny25, .HighFuses = &HighATmega48,
     .Signatures = {"1E9208"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny261, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny861", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x80B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny25, .HighFuses = &HighATmega48,
     .Signatures = {"1E930D"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny261, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny87", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x80B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny25, .HighFuses = &HighATmega48,
     .Signatures = {"1E9387"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny87, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny167", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x80B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny25, .HighFuses = &HighATmega48,
     .Signatures = {"1E9487"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny87, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny48", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 4096, .EEPROMSize = 64,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x80B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATtiny48, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny25, .HighFuses = &HighATmega48,
     .Signatures = {"1E9209"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny48, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny88", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 8192, .EEPROMSize = 64,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x80B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATtiny48, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny25, .HighFuses = &HighATmega48,
     .Signatures = {"1E9311"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny48, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATtiny43U", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 4096, .EEPROMSize = 64,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x80B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATtiny45, .ExtFuses = &ExtATtiny25, .HighFuses = &HighATmega48,
     .Signatures = {"1E920C"}, .Values = PollValues::Standard,
     .FlashPageSize = 64, .EEPROMPageSize = 4,
     .BootSize = nullptr, .ClockSource = ClockSourceATtiny43U, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega16M1", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega16, .ExtFuses = &ExtATmega16M1, .HighFuses = &HighATmega328,
     .Signatures = {"1E9484"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega16M1, .BODLevel = BODLevelATmega16M1, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega32M1", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega16, .ExtFuses = &ExtATmega16M1, .HighFuses = &HighATmega328,
     .Signatures = {"1E9584"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega16M1, .BODLevel = BODLevelATmega16M1, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega32C1", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega16, .ExtFuses = &ExtATmega16M1, .HighFuses = &HighATmega328,
     .Signatures = {"1E9586"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega16M1, .BODLevel = BODLevelATmega16M1, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega64M1", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 65536, .EEPROMSize = 2048,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega16, .ExtFuses = &ExtATmega16M1, .HighFuses = &HighATmega328,
     .Signatures = {"1E9684"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega16M1, .BODLevel = BODLevelATmega16M1, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega64C1", .Code = 0x00, .Modes = 0x56, .CalibrationBytes = 1,
     .FlashSize = 65536, .EEPROMSize = 2048,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x56, .Features = 0x180B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega16, .ExtFuses = &ExtATmega16M1, .HighFuses = &HighATmega328,
     .Signatures = {"1E9686"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega16M1, .BODLevel = BODLevelATmega16M1, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega8U2", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8U2, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega8U2, .HighFuses = &HighATmega8U2,
     .Signatures = {"1E9389"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega8U2, .BODLevel = BODLevelATmega8U2, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega16U2", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8U2, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega8U2, .HighFuses = &HighATmega8U2,
     .Signatures = {"1E9489"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega8U2, .BODLevel = BODLevelATmega8U2, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega32U2", .Code = 0x00, .Modes = 0x46, .CalibrationBytes = 1,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x46, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8U2, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega8U2, .HighFuses = &HighATmega8U2,
     .Signatures = {"1E958A"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega8U2, .BODLevel = BODLevelATmega8U2, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega16U4", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8U2, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega16U4, .HighFuses = &HighATmega162,
     .Signatures = {"1E9488"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega16U4, .BODLevel = BODLevelATmega16U4, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega32U4", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8U2, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega16U4, .HighFuses = &HighATmega162,
     .Signatures = {"1E9587"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega16U4, .BODLevel = BODLevelATmega16U4, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega32U6", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 32768, .EEPROMSize = 1024,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8U2, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega16U4, .HighFuses = &HighATmega162,
     .Signatures = {"1E9588"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceATmega16U4, .BODLevel = BODLevelATmega32U6, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "AT90USB646", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 65536, .EEPROMSize = 2048,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8U2, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega16U4, .HighFuses = &HighATmega162,
     .Signatures = {"1E9682"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceAT90USB646, .BODLevel = BODLevelATmega16U4, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "AT90USB647", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 65536, .EEPROMSize = 2048,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8U2, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega16U4, .HighFuses = &HighATmega162,
     .Signatures = {"1E9682"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceAT90USB646, .BODLevel = BODLevelATmega16U4, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "AT90USB1286", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 131072, .EEPROMSize = 4096,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8U2, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega16U4, .HighFuses = &HighATmega162,
     .Signatures = {"1E9782"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceAT90USB1286, .BODLevel = BODLevelATmega16U4, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "AT90USB1287", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 131072, .EEPROMSize = 4096,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8U2, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega16U4, .HighFuses = &HighATmega162,
     .Signatures = {"1E9782"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceAT90USB1286, .BODLevel = BODLevelATmega16U4, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "AT90USB82", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 8192, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8U2, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega8U2, .HighFuses = &HighATmega8U2,
     .Signatures = {"1E9382"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceAT90USB1286, .BODLevel = BODLevelAT90USB82, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "AT90USB162", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 16384, .EEPROMSize = 512,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega8U2, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega8U2, .HighFuses = &HighATmega8U2,
     .Signatures = {"1E9482"}, .Values = PollValues::Standard,
     .FlashPageSize = 128, .EEPROMPageSize = 4,
     .BootSize = BootSizeATmega328, .ClockSource = ClockSourceAT90USB1286, .BODLevel = BODLevelAT90USB82, .ULPFrequency = nullptr,
     .Editor = fekMega128},
    {.Name = "ATmega1284", .Code = 0x00, .Modes = 0x47, .CalibrationBytes = 1,
     .FlashSize = 131072, .EEPROMSize = 4096,
     .HasUnusedSet = false, .UnusedSetDelays = {},
     .SetModes = 0x47, .Features = 0x184B7F, .SetDelays = {9, 5, 9},
     .LowFuse = &LowATmega162, .LockBits = &LockATmega8, .ExtFuses = &ExtATmega640, .HighFuses = &HighATmega162,
     .Signatures = {"1E9705", "1E9706"}, .Values = PollValues::Standard,
     .FlashPageSize = 256, .EEPROMPageSize = 8,
     .BootSize = BootSizeATmega64, .ClockSource = ClockSourceATmega164, .BODLevel = BODLevelATmega169, .ULPFrequency = nullptr,
     .Editor = fekMega128},
};

template <class T>
std::optional<T> MakeFuse(const FuseRow* row)
{
    if (row == nullptr)
        return std::nullopt;
    return T(row->WriteLayout, row->ReadLayout, row->WriteCommand, row->ReadCommand, row->Default);
}

const char* OrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

} // namespace

void TDeviceList::BuildDeviceTable()
{
    for (const DeviceRow& row : DeviceRows) {
        std::vector<TDeviceOptions> options;
        if (row.HasUnusedSet) {
            const Delays& t = row.UnusedSetDelays;
            options.emplace_back(0x00, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 TTimings(t.Erase, t.Flash, t.EEPROM));
        }
        const Delays& t = row.SetDelays;
        options.emplace_back(row.SetModes, row.Features, MakeFuse<TFuseOptions>(row.LowFuse),
                             MakeFuse<TLockBits>(row.LockBits), MakeFuse<TExtFuses>(row.ExtFuses),
                             MakeFuse<THighFuses>(row.HighFuses), TTimings(t.Erase, t.Flash, t.EEPROM));
        TDeviceOptions& used = options.back();
        switch (row.Values) {
        case PollValues::Standard:
            used.ValueSet.set(0x7F).set(0x80);
            break;
        case PollValues::Mega103:
            used.ValueSet.set(0x7F).set(0x80).set(0xFF);
            break;
        case PollValues::None:
        case PollValues::Untouched:
            break;
        }

        TDevice& device = Add(TDevice(row.Name, row.Code, row.Modes, row.CalibrationBytes, row.FlashSize,
                                      row.EEPROMSize, std::move(options)));
        std::vector<std::string> signatures;
        for (const char* sig : row.Signatures)
            if (sig != nullptr)
                signatures.emplace_back(sig);
        device.AddSignatures(signatures);
        device.SetFlashPageSize(row.FlashPageSize);
        device.SetEEPROMPageSize(row.EEPROMPageSize);
        device.SetBootSizeText(OrEmpty(row.BootSize));
        device.SetClockSourceText(OrEmpty(row.ClockSource));
        device.SetBODLevelText(OrEmpty(row.BODLevel));
        device.SetULPFrequencyText(OrEmpty(row.ULPFrequency));
        device.SetFuseForm(row.Editor);
    }
}
