* Custom's properties on objects of a class based on it: each written alone on a fresh object
* leaves every other one at its start value, keeps its own value, and touches no other object
* (one made before it and one made after it).
LOCAL props, values, i, k, o, before, after, line, p, q, e
DIMENSION props(8), values(8)
props(1) = "Comment"
values(1) = "a comment"
props(2) = "Height"
values(2) = 11
props(3) = "HelpContextID"
values(3) = 22
props(4) = "Left"
values(4) = -33
props(5) = "Name"
values(5) = "given"
props(6) = "Tag"
values(6) = "a tag"
props(7) = "Top"
values(7) = 44
props(8) = "WhatsThisHelpID"
values(8) = 55
FOR i = 1 TO 8
  before = CREATEOBJECT("Deep", i)
  o = CREATEOBJECT("Deep", i)
  p = props(i)
  o.&p = values(i)
  after = CREATEOBJECT("Deep", i)
  line = props(i) + ":"
  FOR k = 1 TO 8
    q = props(k)
    line = line + " " + TRANSFORM(o.&q)
  ENDFOR
  ? line
  ? " others:", before.&p, after.&p, o.N, o.Width, o.Class, o.BaseClass
ENDFOR
* A text written twice keeps the last; Name written empty stays empty.
o = CREATEOBJECT("Deep", 0)
o.Tag = "one"
o.Tag = "two"
o.Name = ""
o.Width = 7
? o.Tag, "[" + o.Name + "]", o.Width, o.Height, "[" + o.Comment + "]"
* A write the property refuses leaves the object as it was.
TRY
  o.Width = "wide"
CATCH TO e
  ? "refused:", e.ErrorNo
ENDTRY
? o.Width, o.Tag
* Written from INIT and read in DESTROY, at the object's end.
o = CREATEOBJECT("Marked", "m1")
o = .NULL.
? "end"

DEFINE CLASS Base AS Custom
  N = 0
ENDDEFINE

DEFINE CLASS Mid AS Base
  M = "mid"
ENDDEFINE

DEFINE CLASS Deep AS Mid
  FUNCTION Init(n)
    This.N = n
  ENDFUNC
ENDDEFINE

DEFINE CLASS Marked AS Custom
  FUNCTION Init(t)
    This.Tag = t
    This.Height = LEN(t)
  ENDFUNC
  FUNCTION Destroy()
    ? "destroy:", This.Tag, This.Height, This.Name
  ENDFUNC
ENDDEFINE
