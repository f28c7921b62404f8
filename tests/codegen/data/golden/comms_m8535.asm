; **  ATmega8535 Assembly Language File **

               .include "m8535def.inc"
		   
	; Author  : A. N. Other
	; Company : Zarvo
	; Comment : comms
		   
.org $F00
		rjmp Reset
		rjmp    EXT_INT0		; External 0 interrupt  Vector 
		rjmp    EXT_INT1		; External 1 interrupt  Vector 
		rjmp    TIM2_COMP	; Timer 2 Compare interrupt  Vector 
		rjmp    TIM2_OVF		; Timer 2 Overflow interrupt  Vector 
		rjmp    TIM1_CAPT	; Timer 1 Capture interrupt  Vector 
		rjmp    TIM1_COMPA	; Timer 1 CompareA interrupt  Vector 
		rjmp    TIM1_COMPB	; Timer 1 CompareB interrupt  Vector 
		rjmp    TIM1_OVF		; Timer 1 Overflow interrupt  Vector 
		rjmp    TIM0_OVF		; Timer 0 Overflow interrupt  Vector 
		rjmp    SPI_HANDLE	; SPI Transmit interrupt  Vector 
		rjmp    UART_RXC	; UART RX Complete interrupt  Vector 
		rjmp    UART_DRE	; UDR Empty interrupt  Vector 
		rjmp    UART_TXC	; UART TX Complete interrupt  Vector 
		rjmp    ADC_COMP	; ADC Conversion Complete interrupt  Vector 
		rjmp    EE_RDY		; EEPROM Ready interrupt  Vector 
		rjmp    ANA_COMP	; Analogue Comparator interrupt  Vector 
		rjmp    TWI		; TWI interrupt  Vector 
		rjmp    EXT_INT2		; External 2 interrupt  Vector 
		rjmp    TIMER0_COMP		; Timer 0 Compare Match  Vector 
		rjmp    SPM_RDY		; Store Program Memory Ready interrupt  Vector 
                
EXT_INT0:		reti		; External 0 interrupt  code here 
EXT_INT1:		reti		; External 1 interrupt code here
TIM2_COMP:		reti		; Timer 2 Compare interrupt code here
TIM2_OVF:		reti		; Timer 2 Overflow interrupt code here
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
ADC_COMP:		reti		; ADC Conversion Complete interrupt code here
EE_RDY:		reti			; EEPROM Ready interrupt code here
ANA_COMP:		reti		; Analogue Comparator interrupt code here 
TWI:					; TWI interrupt  code here 
		reti
EXT_INT2:		reti		; External 2 interrupt  code here 
TIMER0_COMP:		reti		; Timer0 Compare Match interrupt  code here 
SPM_RDY:		reti		; SPM ready code here 
                
Reset:                
                
		;        Stack Pointer Setup Code   
		ldi r16,$02		; Stack Pointer Setup 
		out SPH,r16		; Stack Pointer High Byte 
		ldi r16,$5F		; Stack Pointer Setup 
		out SPL,r16		; Stack Pointer Low Byte 
		ldi r16,$04		
		out SFIOR,r16		;  Pullups Disabled
		ldi r16,$01		
		out GICR,r16		; 
		ldi r16,$02		
		out GICR,r16		; IVSEL bit
                       
		; ******* Timer2 Setup Code ****  
		ldi r16,$08		; AS2 Bit : Count from TOSC1
		out ASSR,r16		; AS2 Bit : Count from TOSC1
		ldi r16,$1D		; O/P Compare Enabled, O/P Toggle, Clear Timer After Match
		out TCCR2,r16		; Prescaler : TCK2/128
		ldi  r16,$FF		; Timer 2 Initial Value
		out TCNT2,r16		; 
		ldi r16,$80		; Compare Value
		out OCR2,r16		; O/P Compare Register
                       
		; ******* Comparator Setup Code ****  
		ldi r16,$80		; 
		out ACSR,r16		; Comparator Disabled, 
                       
		; ******* ADC Setup Code ****  
		ldi r16,$E7		; ADC Interrupt Disabled, ADC Enabled, First Conversion Started
		out ADCSRA,r16		; ADC Free Run Mode, Prescaler:CK/128
		ldi r16,$63    ; Left Adjust, AVCC (Cap on AREF)
		out ADMUX,r16		; 00003 ADC3 Single Ended Input
                       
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
                       
		; ******* TWI Setup Code ****  
		ldi r16,$45
		out TWCR,r16		; Interrupt Enabled, ACK on, TWI on
		ldi r16,$20
		out TWBR,r16		; Bit Rate Register
		ldi r16,$F9
		out TWSR,r16		; Prescaler Value:4
		ldi r16,$42
		out TWAR,r16		; Slave Address General Call off
                       
		; ******* Port A Setup Code ****  
		ldi r16,$00		; A2D Inputs
		out DDRA,r16		; Port A Direction Register
		ldi r16,$00		; Init value 
		out PORTA,r16		; Port A value
                       
		; ******* Port B Setup Code ****  
		ldi r16,$F0		; SPI Port, 
		out DDRB,r16		; Port B Direction Register
		ldi r16,$00		; Init value 
		out PORTB,r16		; Port B value
                       
		; ******* Port C Setup Code ****  
		ldi r16,$00		; PC7 = TOSC2, PC6 = TOSC1
		out DDRC,r16		; Port C Direction Register
		ldi r16,$03		; Init value 
		out PORTC,r16		; Port C value
                       
		; ******* Port D Setup Code ****  
		ldi r16,$82		; I/O: RXD,TXD, OC2, 
		out DDRD,r16		; Port D Direction Register
		ldi r16,$00		; Init value 
		out PORTD,r16		; Port D value
		sei			; Enable All Interrupts 
Main:		
                   
Loop:    rjmp Loop    ; loop forever 
