* Texts nested deeper than the compiler takes, or of more tokens than a line may hold, raise 103,
* through EVALUATE, a macro and EXECSCRIPT; those that need more than the parser's stack (some
* 50,000 levels of parentheses) raise 9013, well-formed or not, as the parser stops before it
* could tell; a malformed text within the stack is a syntax error (10). Shallow texts give their
* value, and so does a RETURN over a thousand levels, whose parse keeps two readings open to the
* end of the line.
LOCAL aDepths[6], aShapes[3, 2], aMalformed[9], i, k, c, e

* Both sides of the compiler's bound of operands, then of the parser's stack.
aDepths[1] = 5
aDepths[2] = 3999
aDepths[3] = 4000
aDepths[4] = 49000
aDepths[5] = 51000
aDepths[6] = 120000
aShapes[1, 1] = "("
aShapes[1, 2] = ")"
aShapes[2, 1] = "-("
aShapes[2, 2] = ")"
aShapes[3, 1] = "ABS("
aShapes[3, 2] = ")"
FOR k = 1 TO 3
  FOR i = 1 TO 6
    c = REPLICATE(aShapes[k, 1], aDepths[i]) + "1" + REPLICATE(aShapes[k, 2], aDepths[i])
    ? aShapes[k, 1], aDepths[i], evaluated(c), macro(c), script(c)
  ENDFOR
ENDFOR
* A run of prefix operators and a quoted ")" inside the nesting.
? "prefix run", evaluated(REPLICATE("-", 60000) + "1"), macro(REPLICATE("-", 60000) + "1")
c = REPLICATE("(", 50000) + "')' + [)]" + REPLICATE(")", 50000)
? "quoted", evaluated(c), macro(c)
c = REPLICATE("(", 1000) + "1" + REPLICATE(")", 1000)
TRY
  ? "return", EXECSCRIPT("RETURN " + c)
CATCH TO e
  ? "return error", e.ErrorNo
ENDTRY

aMalformed[1] = "(1"
aMalformed[2] = "1 +"
aMalformed[3] = "((1)))"
aMalformed[4] = REPLICATE("(", 5000) + "1" + REPLICATE(")", 4999)
aMalformed[5] = REPLICATE("(", 5000) + "1 +" + REPLICATE(")", 5000)
aMalformed[6] = REPLICATE("(", 50000) + "1" + REPLICATE(")", 49999)
aMalformed[7] = REPLICATE("(", 50000) + "1" + REPLICATE(")", 50001)
aMalformed[8] = REPLICATE("(", 50000) + "1" + REPLICATE(")", 49999) + "'"
aMalformed[9] = REPLICATE("-(", 60000) + "1"
FOR i = 1 TO 9
  c = aMalformed[i]
  ? "malformed", i, evaluated(c), macro(c), script(c)
ENDFOR

FUNCTION evaluated(c)
  LOCAL e
  TRY
    RETURN TRANSFORM(EVALUATE(c))
  CATCH TO e
    RETURN "error " + TRANSFORM(e.ErrorNo)
  ENDTRY
ENDFUNC

FUNCTION macro(c)
  LOCAL e, x
  TRY
    x = &c
    RETURN TRANSFORM(x)
  CATCH TO e
    RETURN "error " + TRANSFORM(e.ErrorNo)
  ENDTRY
ENDFUNC

FUNCTION script(c)
  LOCAL e
  TRY
    RETURN TRANSFORM(EXECSCRIPT("x = " + c + CHR(10) + "RETURN x"))
  CATCH TO e
    RETURN "error " + TRANSFORM(e.ErrorNo)
  ENDTRY
ENDFUNC
