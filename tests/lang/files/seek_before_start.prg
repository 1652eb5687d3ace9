* A seek before the start of a file fails: FSEEK and FTELL say -1 and FEOF is false. The handle
* then reads on from where it stood, to the end of the file. (The failed seek used to leave every
* later read failing short of the end, so a loop that reads until FEOF never ended.)
walk("windows-1252")
walk("binary")

FUNCTION walk(charset)
  LOCAL h, n, line
  h = FOPEN("cp1252.txt", 0, charset)
  ? charset, FREAD(h, 3), FSEEK(h, -10), FTELL(h), FEOF(h)
  n = 0
  DO WHILE !FEOF(h) AND n < 6
    n = n + 1
    line = FGETS(h)
    ? n, LEN(line), FTELL(h)
  ENDDO
  ? FEOF(h), FSEEK(h, -31, 2), FREAD(h, 4), FSEEK(h, -4, 1), FREAD(h, 2), FTELL(h)
  FCLOSE(h)
ENDFUNC
