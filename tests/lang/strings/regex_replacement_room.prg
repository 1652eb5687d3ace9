* UREPLACE's output may be many times its subject (each match replaced by a long text, or an empty
* pattern matching between every two characters): all of it comes back, with the count of matches,
* as for a short output; the replacement's group references and escapes read the same either way.
LOCAL n, cases, i, r, e, nTimes
n = 0
r = UREPLACE("a", REPLICATE("a", 1000), REPLICATE("b", 10), 0, @n)
? LEN(r), n, LEFT(r, 5), RIGHT(r, 5)
r = UREPLACE("x*", REPLICATE("y", 300), "--", 0, @n)
? LEN(r), n
r = UREPLACE("(x)(y)?", "xyzx", "[$1|$2]", 0, @n)
? r, n
cases = "$0,$1,$$,\$1,\\,${g},$,\,$9,ab$1cd,\u0041"
FOR i = 1 TO GETWORDCOUNT(cases, ",")
  FOR nTimes = 1 TO 401 STEP 400
    TRY
      r = UREPLACE("(?<g>b)", REPLICATE("abcb", nTimes), GETWORDNUM(cases, i, ","), 0, @n)
      ? GETWORDNUM(cases, i, ","), "=>", LEFT(r, 12), LEN(r), n
    CATCH TO e
      ? GETWORDNUM(cases, i, ","), "error", e.ErrorNo
    ENDTRY
  ENDFOR
ENDFOR
? "[" + UREPLACE("z", "", "-") + "]", UREPLACE("", "abc", "-"), "[" + UREPLACE(".", "", "-") + "]"
