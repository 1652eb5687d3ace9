* Language threads print lines with ? (each line of several values) while the main program keeps
* starting output captures, reading what each took with OB_GET_CONTENT and ending it, in turn with
* OB_END_FLUSH (which writes it out) and OB_END_CLEAN (which drops it). What the captures held when
* read goes to the file named by the first argument, each followed by a line "--flush" or "--clean";
* threads_output_capture.py checks the run.
* Arguments: the capture file, the number of threads, the lines each prints.
LPARAMETERS argc, argv
LOCAL aWorkers[1], i, nThreads, nLines, cKept, nRound, k, lDone, cText

nThreads = VAL(argv[3])
nLines = VAL(argv[4])
DIMENSION aWorkers[nThreads]
FOR i = 1 TO nThreads
  aWorkers[i] = CREATEOBJECT("Printer", i, nLines)
ENDFOR
FOR i = 1 TO nThreads
  aWorkers[i].Start()
ENDFOR
cKept = ""
nRound = 0
lDone = .F.
DO WHILE NOT lDone
  nRound = nRound + 1
  OB_START()
  FOR k = 1 TO MOD(nRound, 7) * 3
  ENDFOR
  cText = OB_GET_CONTENT()
  IF MOD(nRound, 2) = 0
    OB_END_FLUSH()
    cKept = cKept + cText + "--flush" + CHR(10)
  ELSE
    OB_END_CLEAN()
    cKept = cKept + cText + "--clean" + CHR(10)
  ENDIF
  lDone = .T.
  FOR i = 1 TO nThreads
    lDone = lDone AND aWorkers[i].Done
  ENDFOR
ENDDO
FOR i = 1 TO nThreads
  aWorkers[i].Join()
ENDFOR
STRTOFILE(cKept, argv[2])

DEFINE CLASS Printer AS Thread
  Id = 0
  Lines = 0
  Done = .F.
  FUNCTION Init(nId, nLines)
    This.Id = nId
    This.Lines = nLines
  ENDFUNC
  FUNCTION Run()
    LOCAL i
    FOR i = 1 TO This.Lines
      ? "line", This.Id, i, "of", This.Lines, "end"
    ENDFOR
    This.Done = .T.
  ENDFUNC
ENDDEFINE
