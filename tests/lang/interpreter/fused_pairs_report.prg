* An error inside a pair the interpreter runs as one is reported at the place the program shows.
LOCAL n, x
n = 1
n = n + 1
x = 2
DO WHILE !x
  n = n + 1
ENDDO
? n
