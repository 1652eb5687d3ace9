* A built-in of no arguments that fails is reported at its call.
LOCAL k
k = 0
DO WHILE !EOF()
  k = k + 1
ENDDO
