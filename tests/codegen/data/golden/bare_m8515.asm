; **  ATmega8515 Assembly Language File **

               .include "m8515def.inc"
		   
	; Author  : 
	; Company : 
	; Comment : 
		   
		rjmp Reset
Reset:                
                
		;        Stack Pointer Setup Code   
		ldi r16,$02		; Stack Pointer Setup 
		out SPH,r16		; Stack Pointer High Byte 
		ldi r16,$5F		; Stack Pointer Setup 
		out SPL,r16		; Stack Pointer Low Byte 
                       
		; ******* Comparator Setup Code ****  
		ldi r16,$80		; 
		out ACSR,r16		; Comparator Disabled, 
           
Main:		
                   
Loop:    rjmp Loop    ; loop forever 
