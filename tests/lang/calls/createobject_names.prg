* CREATEOBJECT of a class named by a constant: each call finds the class its name gives in the
* program file of the code that runs it (in any case of the letters), then the built-in classes;
* INIT takes the arguments after the name and its value is dropped; an unknown name, an error in
* an argument and an error in INIT are raised at their places, and the call works again after.
LOCAL o, i, e, s
SET PROCEDURE TO createobject_names_lib.prg
s = ""
FOR i = 1 TO 3
  o = CREATEOBJECT("pt", i, 10)
  s = s + TRANSFORM(o.Sum()) + " "
  o = CREATEOBJECT("PT", i)
  s = s + TRANSFORM(o.Sum()) + " "
  o = LibMake(i)
  s = s + o.Sum() + " "
  o = CREATEOBJECT("Pt", Twice(i), i)
  s = s + TRANSFORM(o.Sum()) + "; "
ENDFOR
? s
? EVALUATE("CREATEOBJECT('pt', 5, 5).Sum()"), LibEval()
* Names longer than the class name cache keeps, and built-in classes.
FOR i = 1 TO 2
  o = CREATEOBJECT("AClassWhoseNameIsLongerThanTheCache", i)
  ?? o.Tag, " "
  o = CREATEOBJECT("Collection")
  o.Add(i)
  ?? o.Count, " "
  o = CREATEOBJECT("Empty")
  ?? VARTYPE(o), " "
ENDFOR
?
* INIT's RETURN .F. still gives the object; DESTROY runs when the variable lets it go.
FOR i = 1 TO 3
  o = CREATEOBJECT("Picky", i)
  ?? VARTYPE(o), o.N, " "
ENDFOR
o = .NULL.
?
FOR i = 1 TO 4
  TRY
    DO CASE
      CASE i = 1
        o = CREATEOBJECT("Nope", i)
      CASE i = 2
        o = CREATEOBJECT("Pt", nosuch, i)
      CASE i = 3
        o = CREATEOBJECT("Pt", "x", 1)
      OTHERWISE
        o = CREATEOBJECT("Pt", i, 1)
        ? "made", o.Sum()
    ENDCASE
  CATCH TO e
    ? i, e.ErrorNo, e.Message
  ENDTRY
ENDFOR
* An error no TRY takes, raised in INIT: reported at its place, under the call.
FOR i = 1 TO 2
  o = Make(i)
  ? o.Sum()
ENDFOR

FUNCTION Twice(k)
  RETURN k * 2
ENDFUNC

FUNCTION Make(k)
  RETURN CREATEOBJECT("Pt", IIF(k = 1, 1, "one"), 2)
ENDFUNC

DEFINE CLASS Pt AS Custom
  X = 0
  Y = 0
  FUNCTION Init(a, b)
    This.X = a
    This.Y = IIF(PCOUNT() > 1, b, -1)
    This.Y = This.Y + This.X
  ENDFUNC
  FUNCTION Sum()
    RETURN This.X + This.Y
  ENDFUNC
ENDDEFINE

DEFINE CLASS AClassWhoseNameIsLongerThanTheCache AS Custom
  Tag = ""
  FUNCTION Init(k)
    This.Tag = "long" + TRANSFORM(k)
  ENDFUNC
ENDDEFINE

DEFINE CLASS Picky AS Custom
  N = 0
  FUNCTION Init(k)
    This.N = k
    IF k = 2
      RETURN .F.
    ENDIF
  ENDFUNC
  FUNCTION Destroy()
    ?? "~" + TRANSFORM(This.N) + " "
  ENDFUNC
ENDDEFINE
