* Collection of many keys: every key is found at its position after removals from both ends and
* after the removed keys come back; a key present is refused; the walk by key meets every key in
* order; keys added or removed during a walk by key are met or skipped by where they sort.
LOCAL c, d, i, n, bad, k, v, s, x
c = CREATEOBJECT("Collection")
FOR i = 1 TO 3000
  c.Add(i, "k" + TRANSFORM(i))
NEXT
FOR i = 3000 TO 1500 STEP -3
  c.Remove("k" + TRANSFORM(i))
NEXT
FOR i = 3 TO 1499 STEP 3
  c.Remove("k" + TRANSFORM(i))
NEXT
? c.Count
bad = 0
FOR i = 1 TO 3000
  n = c.GetKey("k" + TRANSFORM(i))
  IF i % 3 = 0
    bad = bad + IIF(n = 0, 0, 1)
  ELSE
    bad = bad + IIF(n = i - INT(i / 3) AND c.Item(n) = i AND c.Item("k" + TRANSFORM(i)) = i ;
                    AND c.GetKey(n) == "k" + TRANSFORM(i), 0, 1)
  ENDIF
NEXT
? "after removals:", bad
FOR i = 3 TO 3000 STEP 3
  c.Add(-i, "k" + TRANSFORM(i))
NEXT
bad = 0
FOR i = 1 TO 3000
  n = c.GetKey("k" + TRANSFORM(i))
  IF i % 3 = 0
    bad = bad + IIF(n = 2000 + i / 3 AND c.Item("k" + TRANSFORM(i)) = -i, 0, 1)
  ELSE
    bad = bad + IIF(n = i - INT(i / 3) AND c.Item("k" + TRANSFORM(i)) = i, 0, 1)
  ENDIF
NEXT
? "after adding back:", bad, c.Count
TRY
  c.Add(0, "k2999")
CATCH TO x
  ? "present:", x.ErrorNo, c.Count
ENDTRY
c.KeySort = 2
n = 0
s = ""
FOR EACH KEY k VALUE v IN c
  n = n + 1
  IF n <= 5 OR n > 2997
    s = s + " " + k + "=" + TRANSFORM(v)
  ENDIF
NEXT
? n, s
c.KeySort = 3
n = 0
s = ""
FOR EACH KEY k IN c
  n = n + 1
  IF n <= 3
    s = s + " " + k
  ENDIF
NEXT
? n, s

d = CREATEOBJECT("Collection")
d.Add(1, "b")
d.Add(2, "d")
d.KeySort = 2
s = ""
FOR EACH KEY k IN d
  s = s + k
  IF k == "b"
    d.Add(3, "c")
    d.Add(4, "a")
  ENDIF
  IF k == "d"
    d.Add(5, "e")
  ENDIF
NEXT
? s, d.Count
d.KeySort = 3
s = ""
FOR EACH KEY k IN d
  s = s + k
  IF k == "e"
    d.Remove("d")
  ENDIF
  IF k == "c"
    d.Remove("b")
    d.Add(6, "bb")
  ENDIF
NEXT
? s, d.Count
d.Remove(-1)
? d.Count, d.GetKey("a")
d.Add(7, "a")
? d.Count, d.GetKey("a"), d.Item("a")
