* Binary and text keys in one collection: whatever order the keys are added in, the same keys are
* found equal, the same ones are refused as present, and a walk by key meets them in the same order.
* A binary byte from 0x80 up is never equal to a text character, and sorts after every one of them.
* Each line: the order of adding, then for each key the first key it was found equal to, the count,
* and the walk by key as those first keys.
LOCAL i, j, n, sig, first, x
DIMENSION keys(8), pick(8)
keys[1] = "abc"
keys[2] = CPCONVERT('binary', "abc")
keys[3] = CHR(233)
keys[4] = CPCONVERT('binary', CHR(233))
keys[5] = CPCONVERT('utf-8', CHR(233))
keys[6] = CPCONVERT('binary', CPCONVERT('utf-8', CHR(233)))
keys[7] = CHR(128)
keys[8] = CPCONVERT('binary', CHR(128))
n = 8
DIMENSION orders(6)
orders[1] = "12345678"
orders[2] = "87654321"
orders[3] = "45678123"
orders[4] = "51627384"
orders[5] = "48372615"
orders[6] = "64821357"
first = ""
FOR i = 1 TO ALEN(orders)
  FOR j = 1 TO n
    pick[j] = VAL(SUBSTR(orders[i], j, 1))
  ENDFOR
  sig = try_order(@keys, @pick)
  IF i = 1
    first = sig
  ENDIF
  ? orders[i], sig, IIF(sig == first, "same", "DIFFERENT")
ENDFOR

FUNCTION try_order(keys, pick)
  LOCAL c, i, j, s, k, v, cls
  c = CREATEOBJECT("Collection")
  FOR i = 1 TO ALEN(pick)
    TRY
      c.Add(pick[i], keys[pick[i]])
    CATCH
    ENDTRY
  ENDFOR
  * The class of key i: the smallest key index that reaches the same entry.
  DIMENSION cls(ALEN(keys))
  s = ""
  FOR i = 1 TO ALEN(keys)
    cls[i] = i
    FOR j = 1 TO i - 1
      IF c.GetKey(keys[i]) > 0 AND c.GetKey(keys[j]) = c.GetKey(keys[i])
        cls[i] = cls[j]
        EXIT
      ENDIF
    ENDFOR
    s = s + TRANSFORM(cls[i])
  ENDFOR
  s = s + " count " + TRANSFORM(c.Count) + " walk"
  c.KeySort = 2
  FOR EACH k IN c
    s = s + " " + TRANSFORM(cls[k])
  ENDFOR
  RETURN s
ENDFUNC
