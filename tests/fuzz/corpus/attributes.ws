*144
**145
***17,112;name=Fill the form;repeat=3;speed=150
65,1,400,300,120
65,0,400,300,500
***113 ; name = cafÃ© = bar ;speed=09;repeat=;x=1;speed=1001;;name
66,1,0,0,5
***x;name=lost
***18,19,20,21,22,23;repeat=1000000;name=Ã;name=	
***,,114;Name=a;repeat=+3;repeat=3 4;speed=10
