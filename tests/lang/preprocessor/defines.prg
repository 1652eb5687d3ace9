* A #define body ends at its last non-blank token: blanks, a tab or an "&&" comment after the
* value are not part of it, so every use followed by an operator still reads as written.
#include "constants.h"
#define TAB_W 7	
#define NAME "Qz  "   && the blanks inside the quotes stay
? WIDTH + 2
? WIDTH * 2, WIDTH - 1, HEIGHT + WIDTH
IF WIDTH > 5
  ? "wide"
ENDIF
? AREA + 1
? TAB_W + 1
? NAME + "!", LEN(NAME)
? GREETING + " " + UPPER(GREETING)
n = 0
FOR i = 1 TO LIMIT STEP 2
  n = n + i
NEXT
? n
x = WIDTH
x = x + NOTHING 1
? x, NOTHING WIDTH NOTHING = 10
? IIF(WIDTH = 10 AND LIMIT < WIDTH, "ten", "other")
DIMENSION a[LIMIT ]
? ALEN(a)
NOTHING ? "an empty macro first on the line"
? __QZ__ "gone", WIDTH __QZ__ + 1
