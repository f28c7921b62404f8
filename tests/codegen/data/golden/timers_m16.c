/* **  ATmega16 C Language File **/

#include <avr/io.h> 
#include <avr/wdt.h>
#include <avr/interrupt.h>

          
/* Author  : Test Author */
/* Company : Zarvo */
/* Comment : timers */
             
 
    // If you change device, check vector names in AVRStudio Help
    // avr-libc reference > Library Reference > avr-interrupt.h
       
ISR(INT0_vect)
{        // ISR 
}        
       
ISR(TIMER1_OVF_vect)
{        // ISR 
}        
       
ISR(TIMER0_OVF_vect)
{        // ISR 
}        
       
void set_WDT(void)
{   /* Watchdog Timer Setup Code */
	WDTCR = 0x0D;	/* WDT Enabled - 512 mS    */
}   
        
void set_sram(void)
{   /* SRAM and Interrupt Setup Code */
	MCUCR = 0x02;	/* ;   */
	GICR = 0x40;	/* INT0 Enabled  */
}   
       
void set_timer0(void)
{   /* Timer 0 Setup Code */
	TCCR0 = 0x6B;	/* Timer - CK/64  Fast PWM, Clear OC0 on match - Up */
	TCNT0 = 0x10;	/* Timer 0 Initial Value */
	OCR0 = 0x80;	/* Timer 0 Compare Value */
}       
       
void set_timer1(void)
{   /* Timer1 Setup Code */
	TCNT1 = 0x0000;	/* Timer 1 Initial Value */
	TCCR1A = 0xB2;	/* Fast PWM, Source ICR1*/
	TCCR1B = 0x1A;	/* Fast PWM, Source ICR1*/
	OCR1B = 0x0100;	/* Output Compare B Value */
	OCR1A = 0xFFFF;	/* Output Compare A Value */
	ICR1 = 0x03FF;	/* Input Capture Value */
}       
       
void set_timer_Interrupts(void)
{   /* Timer Interrupt Setup Code */
	TIMSK = 0x05;	/*  Timer 1: Overflow, Timer 0: Overflow  */
}       
       
void set_Ana_comp(void)
{   /* Analog Comparator Setup Code */
	ACSR = 0x80;	/* Comparator Disabled */
}   
       
void set_portb(void)
{   /* PortB Setup Code */
	DDRB = 0x18;	/* SPI Port, OC0,  */
	PORTB = 0x80;	/* Initial Value */
}   
       
void set_portd(void)
{   /* PortD Setup Code */
	DDRD = 0xB0;	/* INT0, OC1A, OC1B,  */
	PORTD = 0x81;	/* Initial Value */
}   
            
void AVR_INIT(void)
{   /* Setup Code */
	set_WDT();			/* Watchdog Timer Setup */
	set_sram();			/* SRAM Setup */
	set_timer0();			/* Timer 0 Setup */
	set_timer1();			/* Timer 1 Setup */
	set_timer_Interrupts();		/* Timer Interrupts Setup */
	set_Ana_comp();			/* Analog Comparator Disabled to save power */
	set_portb();			/* Port B Setup */
	set_portd();			/* Port D Setup */
	sei();				/*  Enable All Interrupts */
}    /* End Setup Code */
               
int main(void)
{   /* Call Init Code */
	AVR_INIT();   
	for (;;) {			/* loop forever */
		wdt_reset();		/* Watchdog on: reset it on every pass */
	}
                     
}   
