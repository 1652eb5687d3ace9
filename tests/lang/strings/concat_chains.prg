* Texts built by chains of + that start with the variable they are assigned to (c = c + a + b):
* the result is the chain's, and every other holder of the text keeps its own value: a copy
* taken before, a longer text built from it, a text it was cut from, a caller's variable it
* refers to; other types, null, errors part-way (the variable keeps its value), the trimming -,
* binary text and an operand that changes the variable part-way behave as they always do.
LOCAL i, c, a, b, x, y, s, big, d, n, e
a = "Customer 0012345;"
b = "Basel;1234.50"
c = ""
FOR i = 1 TO 2000
  c = c + a + b + CHR(13) + CHR(10)
ENDFOR
x = ""
FOR i = 1 TO 2000
  x = x + (a + b + CHR(13) + CHR(10))
ENDFOR
? "export", LEN(c), c == x, RIGHT(c, 15) == b + CHR(13) + CHR(10), AT(CHR(10), c, 2000), AT(CHR(10), c, 2001)

* A copy taken before the chain keeps its text.
c = "abc"
x = c
c = c + "d" + "e"
? "copy", x, c
* Texts built from the same variable one after another, and the variable itself.
x = c + "1" + "2"
y = c + "3" + "4"
? "built", c, x, y
x = ""
y = c + "5" + "6"
? "after release", c, y
c = c + "7" + "8"
? "grown", c, y

* A text cut from a longer one that is still held, and one that is not any more.
big = "hello world"
s = LEFT(big, 5)
s = s + "X" + "Y"
? "cut", big, s
big = "hello world"
s = LEFT(big, 5)
big = "gone"
s = s + "X" + "Y"
? "cut alone", s, LEN(s)

* Through a reference: the caller's variable receives the chain.
c = "ref:"
FOR i = 1 TO 3
  append_to(@c, TRANSFORM(i))
ENDFOR
? "reference", c

* Other types along the chain.
n = 10
n = n + 1 + 2.5
d = DATE(2024, 1, 31)
d = d + 1.5 + 1.5
x = DATETIME(2024, 1, 31, 23, 59, 0)
x = x + 30 + 30
? "numbers and dates", n, d, x
c = "text"
c = c + .NULL. + "more"
? "null", VARTYPE(c), ISNULL(c)

* An error part-way leaves the variable as it was.
c = "kept"
FOR i = 1 TO 2
  TRY
    c = c + "a" + 1 + "b"
  CATCH TO e
    ? "error", i, e.ErrorNo, c
  ENDTRY
ENDFOR
TRY
  c = c + "x" + DATE() + "y"
CATCH TO e
  ? "date error", e.ErrorNo, c
ENDTRY

* The trimming - in the chain, before and after +.
c = "ab  "
c = c - "cd  " + "ef" + "  "
? "trim", "[" + c + "]"
c = "ab  "
c = c + "cd  " - "ef  " + "gh"
? "trim after", "[" + c + "]"

* Binary text in the chain.
c = 0h4142
c = c + 0h43 + 0h44
? "binary", c, VARTYPE(c), LEN(c)
c = "x"
TRY
  c = c + "y" + 0h41 + "z"
  ? "mixed", c, VARTYPE(c), LEN(c)
CATCH TO e
  ? "mixed error", e.ErrorNo, c
ENDTRY

* An operand that changes the variable part-way: the chain goes on with the text it had.
c = "start"
c = c + "1" + change(@c) + "2"
? "changed", c
c = "again"
x = c
c = c + "1" + change(@c) + "2"
? "changed with copy", c, x

FUNCTION append_to(t, piece)
  t = t + "[" + piece + "]"
ENDFUNC

FUNCTION change(t)
  t = "REPLACED"
  RETURN "-"
ENDFUNC
