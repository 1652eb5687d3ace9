* EVALUATE of a field name inside a table's own expression: LOCATE FOR over n records (default
* 50000) of a table of twelve fields, each record evaluating the same text, then the same count of
* EVALUATE calls with no table bound. Prints the count and the seconds of each loop. With "setup"
* after the count the table is made and nothing is timed.
LPARAMETERS argc, argv
LOCAL n, i, t1, t2, cDir, cHome, x
n = IIF(argc < 2, 50000, VAL(argv[2]))
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_evaluate_bound_" + SYS(3)
MKDIR &cDir
CD &cDir
CREATE TABLE t (f1 C(8), f2 N(8, 2), f3 D, f4 L, f5 C(20), f6 I, f7 C(3), f8 N(5), f9 C(10), ;
  f10 N(10, 3), f11 C(1), name C(12))
FOR i = 1 TO n
  APPEND BLANK
  REPLACE name WITH "r" + TRANSFORM(i)
ENDFOR
IF argc < 3
  t1 = SECONDS()
  LOCATE FOR EVALUATE("name") == "none"
  t1 = SECONDS() - t1
  PRIVATE name
  name = "none"
  SELECT 0
  t2 = SECONDS()
  FOR i = 1 TO n
    x = EVALUATE("name") == "none"
  ENDFOR
  t2 = SECONDS() - t2
  ? n, t1, t2
ENDIF
SELECT t
USE
CD &cHome
RUN rm -rf &cDir
