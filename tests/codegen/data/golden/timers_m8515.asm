; **  ATmega8515 Assembly Language File **

               .include "m8515def.inc"
		   
	; Author  : Test Author
	; Company : Zarvo
	; Comment : timers
		   
		rjmp Reset
		rjmp    EXT_INT0		; External 0 interrupt  Vector 
		rjmp    EXT_INT1		; External 1 interrupt  Vector 
		rjmp    TIM1_CAPT	; Timer 1 Capture interrupt  Vector 
		rjmp    TIM1_COMPA	; Timer 1 CompareA interrupt  Vector 
		rjmp    TIM1_COMPB	; Timer 1 CompareB interrupt  Vector 
		rjmp    TIM1_OVF		; Timer 1 Overflow interrupt  Vector 
		rjmp    TIM0_OVF		; Timer 0 Overflow interrupt  Vector 
		rjmp    SPI_HANDLE	; SPI Transmit interrupt  Vector 
		rjmp    UART_RXC	; UART RX Complete interrupt  Vector 
		rjmp    UART_DRE	; UDR Empty interrupt  Vector 
		rjmp    UART_TXC	; UART TX Complete interrupt  Vector 
		rjmp    ANA_COMP	; Analogue Comparator interrupt  Vector 
		rjmp    EXT_INT2		; External 2 interrupt  Vector 
		rjmp    TIMER0_COMP		; Timer 0 Compare Match  Vector 
		rjmp    EE_RDY		; EEPROM Ready interrupt  Vector 
		rjmp    SPM_RDY		; Store Program Memory Ready interrupt  Vector 
                
EXT_INT0:					; External 0 interrupt  code here 
		reti
EXT_INT1:		reti		; External 1 interrupt code here
TIM1_CAPT:		reti		; Timer 1 Capture interrupt code here 
TIM1_COMPA:		reti		; Timer 1 CompareA interrupt code here 
TIM1_COMPB:		reti		; Timer 1 CompareB interrupt code here 
TIM1_OVF:					; Timer 1 Overflow interrupt code here 
		reti
TIM0_OVF:					; Timer 0 Overflow interrupt code here 
		reti
SPI_HANDLE:		reti		; SPI Transmit interrupt code here 
UART_RXC:		reti		; UART RX Complete interrupt code here 
UART_DRE:		reti		; UDR Empty interrupt code here 
UART_TXC:		reti		; UART TX Complete interrupt code here 
ANA_COMP:		reti		; Analogue Comparator interrupt code here 
EXT_INT2:		reti		; External 2 interrupt  code here 
TIMER0_COMP:		reti		; Timer0 Compare Match interrupt  code here 
EE_RDY:		reti			; EEPROM Ready interrupt code here
SPM_RDY:		reti		; SPM ready code here 
                
Reset:                
                
		;        Stack Pointer Setup Code   
		ldi r16,$02		; Stack Pointer Setup 
		out SPH,r16		; Stack Pointer High Byte 
		ldi r16,$5F		; Stack Pointer Setup 
		out SPL,r16		; Stack Pointer Low Byte 
                       
		; ******* Watchdog Timer Setup Code ****  
		ldi  r16,$0D		; WDT Setup 
		out WDTCR,r16		; WDT Enabled - 512 mS  
		ldi r16,$02		
		out MCUCR,r16		; ; 
		ldi r16,$40		
		out GICR,r16		; INT0 Enabled
                       
		; ******* Timer0 Setup Code ****  
		ldi  r16,$6B		;  Fast PWM, Clear OC0 on match - Up
		out TCCR0,r16		; Timer - CK/64 
		ldi  r16,$10		; Timer 0 Initial Value
		out TCNT0,r16		; 
		ldi  r16,$80		; Output Compare Value
		out OCR0,r16		; 
                       
		; ******* Timer1 Setup Code ****  
		ldi  r16,$00		; Timer 1 Initial Value
		out TCNT1H,r16		; High Byte
		ldi  r16,$00		; Timer 1 Initial Value
		out TCNT1L,r16		; Low Byte
		ldi  r16,$B2		; First Control Register Value
		out TCCR1A,r16		; Fast PWM, Source ICR1
		ldi  r16,$1A		; Second Control Register Value
		out TCCR1B,r16		; Fast PWM, Source ICR1
		ldi  r16,$01		; Output Compare B Value
		out OCR1BH,r16		; High Byte
		ldi  r16,$00		; Output Compare B Value
		out OCR1BL,r16		; Low Byte
		ldi  r16,$FF		; Output Compare A Value
		out OCR1AH,r16		; High Byte
		ldi  r16,$FF		; Output Compare A Value
		out OCR1AL,r16		; Low Byte
		ldi  r16,$03		; Input Capture Value
		out ICR1H,r16		; High Byte
		ldi  r16,$FF		; Input Capture Value
		out ICR1L,r16		; Low Byte
		ldi r16,$82		; Timer Interrupt Enables 
		out TIMSK,r16		;  Timer 1: Overflow, Timer 0: Overflow 
                       
		; ******* Comparator Setup Code ****  
		ldi r16,$80		; 
		out ACSR,r16		; Comparator Disabled, 
                       
		; ******* Port B Setup Code ****  
		ldi r16,$11		; SPI Port, OC0, 
		out DDRB,r16		; Port B Direction Register
		ldi r16,$81		; Init value 
		out PORTB,r16		; Port B value
                       
		; ******* Port D Setup Code ****  
		ldi r16,$A0		; I/O: INT0, OC1A, 
		out DDRD,r16		; Port D Direction Register
		ldi r16,$81		; Init value 
		out PORTD,r16		; Port D value
                       
		; ******* Port E Setup Code ****  
		ldi r16,$04		; I/O: OC1B Pin; ; 
		out DDRE,r16		; Port E Direction Register
		ldi r16,$00		; Init value 
		out PORTE,r16		; Port E value
		sei			; Enable All Interrupts 
Main:		
                   
Loop:    wdr			; Watchdog on: reset it on every pass
		rjmp Loop    ; loop forever 
