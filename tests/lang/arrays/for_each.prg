* FOR EACH over arrays: every element in storage order, over the array as it was when the loop
* began, whatever the body does to the variable; objects keep their own MoveNext and Value.
LOCAL a, b, v, w, s, n, it, o

DIMENSION a(5)
FOR n = 1 TO 5
  a[n] = n * 10
ENDFOR

* The body writes, grows, shrinks and replaces the array: the loop still sees the old elements.
s = ""
FOR EACH v IN a
  s = s + " " + TRANSFORM(v)
  a[1] = "w"
  a[5] = "w"
ENDFOR
? "written:", s, "/", a[1], a[5]
a[1] = 10
a[5] = 50
s = ""
n = 5
FOR EACH v IN a
  s = s + " " + TRANSFORM(v)
  n = n + 1
  DIMENSION a(n)
  a[n] = n
ENDFOR
? "grown:", s, "/", ALEN(a), a[10]
s = ""
FOR EACH v IN a
  s = s + " " + TRANSFORM(v)
  IF ALEN(a) > 2
    DIMENSION a(2)
  ENDIF
ENDFOR
? "shrunk:", s, "/", ALEN(a)
a = ARRAY("p", "q", "r")
s = ""
FOR EACH v IN a
  s = s + " " + v
  a = .NULL.
ENDFOR
? "replaced:", s, "/", VARTYPE(a)

* Nested loops over one array, EXIT and LOOP, an empty array and a two-dimensional one.
a = ARRAY(1, 2, 3)
s = ""
FOR EACH v IN a
  FOR EACH w IN a
    IF w = 2
      LOOP
    ENDIF
    IF w > v
      EXIT
    ENDIF
    s = s + " " + TRANSFORM(v) + TRANSFORM(w)
  ENDFOR
ENDFOR
? "nested:", s
DIMENSION e(0)
n = 0
FOR EACH v IN e
  n = n + 1
ENDFOR
? "empty:", n
DIMENSION g(2, 3)
FOR n = 1 TO 6
  g[n] = CHR(64 + n)
ENDFOR
s = ""
FOR EACH v IN g
  s = s + v
ENDFOR
? "two dimensions:", s

* Strings, objects and nested arrays come out as values of their own.
o = CREATEOBJECT("Custom")
a = ARRAY("text", o, ARRAY(7, 8), 0, {^2024-02-29})
a[4] = .NULL.
s = ""
FOR EACH v IN a
  s = s + " " + VARTYPE(v)
ENDFOR
? "types:", s
FOR EACH v IN a
  IF VARTYPE(v) = "A"
    v[1] = 70
  ENDIF
ENDFOR
w = a[3]
? "nested copy:", w[1]

* The loop variable undeclared (a PRIVATE of the caller's frame) and in a function's LOCALs.
? "private:", sum_private(ARRAY(1, 2, 3))
? "local:", sum_local(ARRAY(4, 5, 6))

* The same steps written out on a LOCAL iterator.
a = ARRAY("x", "y")
it = GET_ENUMERATOR(a)
s = ""
DO WHILE it.MoveNext()
  v = it.Value
  s = s + v
ENDDO
? "written out:", s, it.MoveNext()

* Objects: the enumerator a class gives, and a program's MoveNext and Value.
o = CREATEOBJECT("Countdown", 3)
s = ""
FOR EACH v IN o
  s = s + " " + TRANSFORM(v)
ENDFOR
? "own enumerator:", s
it = CREATEOBJECT("Steps", 2)
s = ""
DO WHILE it.MoveNext()
  v = it.Value
  s = s + " " + TRANSFORM(v)
ENDDO
? "own steps:", s
o = CREATEOBJECT("Collection")
o.Add("c1")
o.Add("c2")
s = ""
FOR EACH v IN o
  s = s + " " + v
ENDFOR
? "collection:", s

FUNCTION sum_private(arr)
  t = 0
  FOR EACH pv IN arr
    t = t + pv
  ENDFOR
  RETURN t
ENDFUNC

FUNCTION sum_local(arr)
  LOCAL t, lv
  t = 0
  FOR EACH lv IN arr
    t = t + lv
  ENDFOR
  RETURN t
ENDFUNC

DEFINE CLASS Countdown AS Custom
  Start = 0
  PROCEDURE Init(n)
    This.Start = n
  ENDPROC
  FUNCTION get_enumerator
    RETURN CREATEOBJECT("Steps", This.Start)
  ENDFUNC
ENDDEFINE

DEFINE CLASS Steps AS Custom
  Left = 0
  Value = 0
  PROCEDURE Init(n)
    This.Left = n
  ENDPROC
  FUNCTION MoveNext
    This.Value = This.Left * 100
    This.Left = This.Left - 1
    RETURN This.Value > 0
  ENDFUNC
ENDDEFINE
