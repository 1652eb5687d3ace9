* Collection keys: each Add finds its place once; a key met again anywhere in the order is 2062;
* lookups of present and absent keys, prefixes and characters above ASCII; KeySort 2 walks the keys
* in code-point order.
LOCAL c, i, k, v, s, x
c = CREATEOBJECT("Collection")
DIMENSION keys(12)
keys[1] = "m"
keys[2] = "b"
keys[3] = "x"
keys[4] = "ab"
keys[5] = "a"
keys[6] = "abc"
keys[7] = CHR(233)
keys[8] = "E"
keys[9] = CHR(128)
keys[10] = ""
keys[11] = "ab "
keys[12] = "z" + CHR(255)
FOR i = 1 TO 12
  c.Add(i, keys[i])
ENDFOR
FOR i = 1 TO 12
  TRY
    c.Add(100 + i, keys[i])
    ? "added again", i
  CATCH TO x
    ?? x.ErrorNo
  ENDTRY
ENDFOR
? c.Count
s = ""
FOR i = 1 TO 12
  s = s + TRANSFORM(c.Item(keys[i])) + " "
ENDFOR
? s
FOR EACH k IN ARRAY("a ", "ABC", "ab" + CHR(0), "Z", CHR(201))
  TRY
    ? c.Item(k)
  CATCH TO x
    ?? x.ErrorNo
  ENDTRY
ENDFOR
c.KeySort = 2
s = ""
FOR EACH KEY k VALUE v IN c
  s = s + "[" + k + "]" + TRANSFORM(v)
ENDFOR
? s
