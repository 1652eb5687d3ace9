* YEAR, MONTH, DAY, HOUR, MINUTE and SEC over every kind of argument: a date, a datetime, the
* empty date and datetime, null, values of other types, and too few or too many arguments.
SET PROCEDURE TO check.prg ADDITIVE
DIMENSION names[6], args[11]
names[1] = "YEAR"
names[2] = "MONTH"
names[3] = "DAY"
names[4] = "HOUR"
names[5] = "MINUTE"
names[6] = "SEC"
args[1] = "DATE(2024, 2, 29)"
args[2] = "DATETIME(2023, 11, 7, 13, 45, 59)"
args[3] = "DATETIME(1999, 12, 31, 0, 0, 0)"
args[4] = "{}"
args[5] = "DTOT({})"
args[6] = ".NULL."
args[7] = "'2024-02-29'"
args[8] = "20240229"
args[9] = ".T."
args[10] = "$5"
args[11] = ""
FOR i = 1 TO ALEN(names)
  FOR j = 1 TO ALEN(args)
    check(names[i] + "(" + args[j] + ")")
  NEXT
  check(names[i] + "(DATE(2024, 2, 29), 1)")
NEXT
