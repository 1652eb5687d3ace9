* Added properties past the few searched in order: reads in any case, the order of Json.Encode
* while properties leave and come back across that bound, and names that differ only in the case
* of letters outside ASCII.
LOCAL o, i, s, n, a
o = CREATEOBJECT("Empty")
FOR i = 1 TO 12
  ADDPROPERTY(o, "p" + TRANSFORM(i), i * 10)
ENDFOR
s = ""
FOR i = 12 TO 1 STEP -1
  s = s + " " + TRANSFORM(EVALUATE("o.P" + TRANSFORM(i)))
ENDFOR
? s
* Adding a name again assigns it; the order stays.
ADDPROPERTY(o, "P5", "five")
? Json.Encode(o)
* Down to nine, then eight, then seven properties: the later ones move up.
REMOVEPROPERTY(o, "p1")
REMOVEPROPERTY(o, "p12")
REMOVEPROPERTY(o, "p6")
? Json.Encode(o), o.p7, o.P11
REMOVEPROPERTY(o, "p2")
? Json.Encode(o), o.p3, o.p11
REMOVEPROPERTY(o, "P11")
? Json.Encode(o), PEMSTATUS(o, "p11", 5), PEMSTATUS(o, "p10", 5)
* Back past the bound: the names come back at the end.
FOR i = 1 TO 4
  n = SUBSTR("p11p1 p12p2 ", i * 3 - 2, 3)
  ADDPROPERTY(o, TRIM(n), UPPER(n))
ENDFOR
? Json.Encode(o), o.p1, o.P12, o.p10
* Every property written and read again by name.
FOR i = 1 TO 12
  IF PEMSTATUS(o, "p" + TRANSFORM(i), 5)
    n = "o.p" + TRANSFORM(i)
    &n = i
  ENDIF
ENDFOR
? Json.Encode(o)
TRY
  ? o.p6
CATCH TO a
  ? a.ErrorNo, a.Message
ENDTRY
* Names outside ASCII: the case of Ä, Ö and É does not matter, ß and SS are different names.
o = CREATEOBJECT("Empty")
ADDPROPERTY(o, "größe", 1)
ADDPROPERTY(o, "Ärger", 2)
ADDPROPERTY(o, "GRÖSSE", 3)
FOR i = 1 TO 8
  ADDPROPERTY(o, "é" + TRANSFORM(i), i)
ENDFOR
ADDPROPERTY(o, "ärger", 22)
? o.GRÖßE, o.ärger, o.ÄRGER, o.grösse, o.É8, o.é1
? Json.Encode(o)
REMOVEPROPERTY(o, "ÄRGER")
? Json.Encode(o), AMEMBERS(a, o)
