* A well-formed text nested deeper than the compiler or the parser takes raises 103 at any depth,
* through EVALUATE, a macro and EXECSCRIPT; a malformed one is a syntax error (10), also when it
* nests that deep and its parentheses do not pair. Shallow texts give their value.
LOCAL aDepths[4], aShapes[3, 2], aMalformed[9], i, k, c

* Past the compiler's bound of operands, then past the parser's stack.
aDepths[1] = 5
aDepths[2] = 5000
aDepths[3] = 50000
aDepths[4] = 120000
aShapes[1, 1] = "("
aShapes[1, 2] = ")"
aShapes[2, 1] = "-("
aShapes[2, 2] = ")"
aShapes[3, 1] = "ABS("
aShapes[3, 2] = ")"
FOR k = 1 TO 3
  FOR i = 1 TO 4
    c = REPLICATE(aShapes[k, 1], aDepths[i]) + "1" + REPLICATE(aShapes[k, 2], aDepths[i])
    ? aShapes[k, 1], aDepths[i], evaluated(c), macro(c), script(c)
  ENDFOR
ENDFOR
* A run of prefix operators and a quoted ")" inside the nesting.
? "prefix run", evaluated(REPLICATE("-", 60000) + "1"), macro(REPLICATE("-", 60000) + "1")
c = REPLICATE("(", 50000) + "')' + [)]" + REPLICATE(")", 50000)
? "quoted", evaluated(c), macro(c)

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
    RETURN TRANSFORM(EXECSCRIPT("RETURN " + c))
  CATCH TO e
    RETURN "error " + TRANSFORM(e.ErrorNo)
  ENDTRY
ENDFUNC
