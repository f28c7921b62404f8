/* **  ATmega8515 C Language File **/

#include <avr/io.h> 
#include <avr/interrupt.h>

#define F_CPU 8000000UL  // 8 MHz, the crystal chosen for the USART
          
/* Author  : A. N. Other */
/* Company : Zarvo */
/* Comment : comms */
             
    // Reset BRA, I. V. BRA: this program runs from the boot section at $F00 (words).
    // Build it there:  avr-gcc -mmcu=atmega8515 -Os ... -Wl,--section-start=.text=0x1E00
    // Program the BOOTRST fuse and BOOTSZ1/0 for the 512-byte boot section;
    // the program must fit in it (the linker says when it does not).
 
    // If you change device, check vector names in AVRStudio Help
    // avr-libc reference > Library Reference > avr-interrupt.h
       
ISR(SPI_STC_vect)
{        // ISR 
}        
       
ISR(USART_RX_vect)
{        // ISR 
}        
  
void AVR_INIT(void)
{   /* Setup Code */
	MCUCR = 0xC0;	/* SRE,SRW10 bits  */
	SFIOR = 0x64;	/*  Pullups Disabled Bus Keeper enabled  */
	EMCUCR = 0x26;	/* Wait States  */
	/* GICR = 0x01, then 0x02: IVSEL Bit */
	/* IVSEL within four cycles of IVCE: one asm statement, timed right at any optimisation level */
	__asm__ __volatile__ ("out %0,%1\n\tout %0,%2"
		: : "I" (_SFR_IO_ADDR(GICR)), "r" ((uint8_t)0x01), "r" ((uint8_t)0x02));
	ACSR = 0x80;	/* Comparator Disabled */
	UCSRB = 0x98;	/* Interrupts: RX Complete, RXEN enabled TXEN enabled */
	UCSRA = 0x20;	/* Normal Speed Single Mode */
	UCSRC = 0xAE;	/* 8 Data Bits, Even Parity, 2 Stop Bits */
	UBRRH = 0x00;	/* Baud Rate= 19200 */
	UBRRL = 0x19;	/* Error: 0.2% Baud Rate Registers*/
	SPCR = 0xD1;	/* SPI Enable: MSB 1st, CPOL - SCK Low, CPHA Clear, Master: CK/16, SPI Interrupt Enabled */
	SPSR = 0x01;	/* Double SPI Rate */
	DDRA = 0xFF;	/* Address AD7 to AD0 */
	PORTA = 0x00;	/* Initial Value */
	DDRB = 0xF0;	/* SPI Port,  */
	PORTB = 0x00;	/* Initial Value */
	DDRC = 0xFF;	/* Address AD15 to AD8 */
	PORTC = 0x00;	/* Initial Value */
	DDRD = 0x42;	/* RXD,TXD, RD+WR,  */
	PORTD = 0x00;	/* Initial Value */
	DDRE = 0x00;	/* ;  */
	PORTE = 0x00;	/* Initial Value */
            
	sei();				/*  Enable All Interrupts */
}    /* End Setup Code */
               
int main(void)
{   /* Call Init Code */
	AVR_INIT();   
	for (;;) {			/* loop forever */
	}
                     
}   
