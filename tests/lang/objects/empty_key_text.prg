* The empty texts a collection gives for "no key" and a new Operand's text are plain character
* text: joined to other text they leave it as it is, like any empty string of the program.
LOCAL c, o, k, v, cases, i, t
c = CREATEOBJECT("Collection")
c.Add(1)
c.Add(2, "k")
c.Add(3, "")
o = CREATEOBJECT("Operand")
cases = CREATEOBJECT("Collection")
cases.Add("c.GetKey(1)")
cases.Add("c.GetKey(0)")
cases.Add("c.GetKey(9)")
cases.Add("o.Expression")
FOR i = 1 TO cases.Count
  t = EVALUATE(cases.Item(i))
  ? cases.Item(i), LEN(t), LEN(t + "é"), t + "é", CHARSET(t) == CHARSET(SPACE(0))
ENDFOR
* The Key of an iterator on an entry without a key.
FOR EACH KEY k VALUE v IN c
  ? v, LEN(k + "é"), k + "é"
NEXT
