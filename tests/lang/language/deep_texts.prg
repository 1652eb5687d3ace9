* Texts nested deeper than the compiler takes, or of more tokens than a line may hold, raise 103,
* through EVALUATE, a macro and EXECSCRIPT; those that need more than the parser's stack (some
* 50,000 levels of parentheses) raise 9013, well-formed or not, as the parser stops before it
* could tell; a malformed text within the stack is a syntax error (10). Shallow texts give their
* value, and so does a RETURN over a thousand levels, whose parse keeps two readings open to the
* end of the line.
LOCAL aDepths[3, 6], aShapes[3, 2], aMalformed[9], i, k, c, e

* Each shape's depths: shallow, both sides of the compiler's bound of 4,000 operands (a level of
* -( is two of them), then of the parser's stack, and past the tokens a line may hold. A level of
* ABS( costs the compiler more native stack than the other shapes: under the sanitizers' larger
* frames the stack runs out some 3,000 levels deep, before the bound of operands, and raises the
* same 103, so ABS( is shown well inside the stack and past the bound, where either stops it.
aShapes[1, 1] = "("
aShapes[1, 2] = ")"
aShapes[2, 1] = "-("
aShapes[2, 2] = ")"
aShapes[3, 1] = "ABS("
aShapes[3, 2] = ")"
FOR k = 1 TO 3
  aDepths[k, 1] = 5
  aDepths[k, 2] = 3999
  aDepths[k, 3] = 4000
  aDepths[k, 4] = 49000
  aDepths[k, 5] = 51000
  aDepths[k, 6] = 120000
ENDFOR
aDepths[2, 2] = 1999
aDepths[2, 3] = 2000
aDepths[3, 2] = 2000
FOR k = 1 TO 3
  FOR i = 1 TO 6
    c = REPLICATE(aShapes[k, 1], aDepths[k, i]) + "1" + REPLICATE(aShapes[k, 2], aDepths[k, i])
    ? aShapes[k, 1], aDepths[k, i], evaluated(c), macro(c), script(c)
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
