; **  ATmega8515 Assembly Language File **

               .include "m8515def.inc"
		   
	; Author  : A. N. Other
	; Company : Zarvo
	; Comment : comms
		   
.org $F00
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
                
EXT_INT0:		reti		; External 0 interrupt  code here 
EXT_INT1:		reti		; External 1 interrupt code here
TIM1_CAPT:		reti		; Timer 1 Capture interrupt code here 
TIM1_COMPA:		reti		; Timer 1 CompareA interrupt code here 
TIM1_COMPB:		reti		; Timer 1 CompareB interrupt code here 
TIM1_OVF:		reti		; Timer 1 Overflow interrupt code here 
TIM0_OVF:		reti		; Timer 0 Overflow interrupt code here 
SPI_HANDLE:					; SPI Transmit interrupt code here 
		reti
UART_RXC:					; UART RX Complete interrupt code here 
		reti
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
		ldi r16,$C0		
		out MCUCR,r16		; SRE,SRW10 bits
		ldi r16,$64		
		out SFIOR,r16		;  Pullups Disabled Bus Keeper enabled
		ldi r16,$26		
		out EMCUCR,r16		; Wait States
		ldi r16,$01		
		out GICR,r16		; 
		ldi r16,$02		
		out GICR,r16		; IVSEL bit
                       
		; ******* Comparator Setup Code ****  
		ldi r16,$80		; 
		out ACSR,r16		; Comparator Disabled, 
                       
		; ******* UART Setup Code ****  
		ldi r16,$98		; Interrupts: RX Complete, 
		out UCSRB,r16		; RXEN enabled TXEN enabled
		ldi r16,$20		 
		out UCSRA,r16		; Normal Speed Single Mode
		ldi r16,$AE		; Asynchronous
		out UCSRC,r16		; 8 Data Bits, Even Parity, 2 Stop Bits
		ldi r16,$00		; Baud Rate= 19200
		out UBRRH,r16		;  Frequency= 8 MHz
		ldi r16,$19		; Error: 0.2%
		out UBRRL,r16		; Baud Rate Registers
                       
		; ******* SPI Setup Code ****  
		ldi r16,$D1		; SPI Setups- SPI Enable: MSB 1st, CPOL - SCK Low, CPHA Clear
		out SPCR,r16		; Master: CK/16, SPI Interrupt Enabled
		ldi r16,$01		; SPI Setups- Double Rate
		out SPSR,r16		; SPI2X bit set
                       
		; ******* Port A Setup Code ****  
		ldi r16,$FF		; Address AD7 to AD0
		out DDRA,r16		; Port A Direction Register
		ldi r16,$00		; Init value 
		out PORTA,r16		; Port A value
                       
		; ******* Port B Setup Code ****  
		ldi r16,$F0		; SPI Port, 
		out DDRB,r16		; Port B Direction Register
		ldi r16,$00		; Init value 
		out PORTB,r16		; Port B value
                       
		; ******* Port C Setup Code ****  
		ldi r16,$FF		; Address AD15 to AD8
		out DDRC,r16		; Port C Direction Register
		ldi r16,$00		; Init value 
		out PORTC,r16		; Port C value
                       
		; ******* Port D Setup Code ****  
		ldi r16,$42		; I/O: RXD,TXD, RD+WR, 
		out DDRD,r16		; Port D Direction Register
		ldi r16,$00		; Init value 
		out PORTD,r16		; Port D value
                       
		; ******* Port E Setup Code ****  
		ldi r16,$00		; I/O: ;  ALE in use; 
		out DDRE,r16		; Port E Direction Register
		ldi r16,$00		; Init value 
		out PORTE,r16		; Port E value
		sei			; Enable All Interrupts 
Main:		
                   
Loop:    rjmp Loop    ; loop forever 
