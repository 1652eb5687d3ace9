* The classes and CREATEOBJECT calls of another program file (createobject_names.prg): its
* classes share names with that program's but not their members.
FUNCTION LibMake(k)
  RETURN CREATEOBJECT("Pt", k, 1)
ENDFUNC

FUNCTION LibEval()
  RETURN EVALUATE("CREATEOBJECT('pt', 5, 5).Sum()")
ENDFUNC

DEFINE CLASS Pt AS Custom
  X = 1000
  FUNCTION Init(a, b)
    This.X = This.X + a
  ENDFUNC
  FUNCTION Sum()
    RETURN "lib " + TRANSFORM(This.X)
  ENDFUNC
ENDDEFINE
