/* **  ATmega16 C Language File **/

#include <avr/io.h> 

          
/* Author  :  */
/* Company :  */
/* Comment :  */
             
       
void set_Ana_comp(void)
{   /* Analog Comparator Setup Code */
	ACSR = 0x80;	/* Comparator Disabled */
}   
            
void AVR_INIT(void)
{   /* Setup Code */
	set_Ana_comp();			/* Analog Comparator Disabled to save power */
}    /* End Setup Code */
               
int main(void)
{   /* Call Init Code */
	AVR_INIT();   
	for (;;) {			/* loop forever */
	}
                     
}   
