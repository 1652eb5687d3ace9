* Standard input from a pipe cannot seek: FSEEK and FTELL give -1, and the input stays readable to
* its end. (A failed seek used to leave every later read failing short of the end, so a loop that
* reads until FEOF never ended.)
LOCAL h, n
h = FOPEN("qz://stdin")
? FGETS(h)
? FSEEK(h, 0), FTELL(h), FSEEK(h, 2, 1), FSEEK(h, 0, 2)
n = 0
DO WHILE !FEOF(h) AND n < 5
  n = n + 1
  ? n, "[" + FGETS(h) + "]"
ENDDO
? FEOF(h)
* A seek once the input has ended keeps it ended.
? FSEEK(h, 0), FEOF(h), "[" + FGETS(h) + "]", FEOF(h)
FCLOSE(h)

* The interactive shell reading piped commands goes on after one that seeks on its standard input
* (it printed prompts forever): the next command prints "after", seen once in its output at the end
* of a line (the prompts hold the folder, whose name may hold the word too).
LOCAL q, cmd
q = "'"
cmd = 'sh -c "printf ' + q + 'h = FOPEN([qz://stdin])\n? FSEEK(h, 0)\n? [after]\n' + q + ' | ' + CUREXE() + ;
  ' | head -c 100000 | grep -c after$"'
? EXEC(cmd)
