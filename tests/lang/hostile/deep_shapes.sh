#!/usr/bin/env bash
# Subscripts (a[a[...]], a[0 + a[...]], o.a[o.a[...]]), the same behind the memory-variable prefix
# (m.a[...], M->a[...], m.o.a[...]) and in paths rooted at a variable m (m.a[...].v, m.a(...).v),
# member paths (o.o. ... .v) and chains of #define each naming the one before take time and memory
# linear in their length: a shallow one gives its value; a deep one its value or 103 (the compiler's
# bound of operands and the parser's native stack decide which), through a program file,
# EXECSCRIPT, EVALUATE, a macro (&), EVALUATE on a language thread and, for This.a[...], EVALUATE in
# a method. Every run has a time limit far above what a linear parse needs
# (also under the sanitizers) and far below what a parse takes whose work doubles with each level
# of subscripts or grows with the square of the length of a path or of a chain of definitions.
# Text literals in brackets keep their meaning beside subscripts.
# Usage: deep_shapes.sh QZSH
set -u
qzsh=$1
limit=120  # seconds for one run
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

failed=0
fail() { echo "$*"; failed=1; }

# The variables every shape reads: a[1] = 1, o.a[1] = 1, o.v = 1, o.o = o, and a variable m
# whose property array a holds o (m.a[1] is the memory variable's element, 1; m.a[1].v is o.v, 1).
# The cycle through o.o is broken again after each evaluation.
setup='DIMENSION a[1]
a[1] = 1
o = CREATEOBJECT("Empty")
ADDPROPERTY(o, "a[1]")
o.a[1] = 1
ADDPROPERTY(o, "v", 1)
ADDPROPERTY(o, "o", o)
p = CREATEOBJECT("Empty")
ADDPROPERTY(p, "a[1]")
p.a[1] = o
m = p'
# The expression of expr.txt through one way (the first argument): its value or the error's number.
cat > runner.prg <<PRG
LPARAMETERS argc, argv
PRIVATE a, o, p, m, c, x, t
c = FILETOSTR("expr.txt")
IF argv[2] == "thread"
  t = CREATEOBJECT("Deep")
  t.Start()
  t.Join()
  ? t.Result
ELSE
  $setup
  ? attempt(argv[2])
  o.o = .NULL.
ENDIF

FUNCTION attempt(cWay)
  LOCAL e
  TRY
    DO CASE
      CASE cWay == "execscript"
        x = EXECSCRIPT(c + CHR(10) + "RETURN x")
      CASE cWay == "evaluate"
        x = EVALUATE(c)
      CASE cWay == "macro"
        x = &c
      CASE cWay == "method"
        x = CREATEOBJECT("Holder").Value(c)
    ENDCASE
    RETURN "value " + TRANSFORM(x)
  CATCH TO e
    RETURN "error " + TRANSFORM(e.ErrorNo)
  ENDTRY
ENDFUNC

DEFINE CLASS Deep AS Thread
  Result = ""
  PROCEDURE run
    PRIVATE a, o, p, m, c, x
    c = FILETOSTR("expr.txt")
    $setup
    This.Result = attempt("evaluate")
    o.o = .NULL.
  ENDPROC
ENDDEFINE

* This.a[1] = 1 in the method that evaluates the text.
DEFINE CLASS Holder AS Custom
  DIMENSION a[1]
  FUNCTION Value(cText)
    This.a[1] = 1
    RETURN EVALUATE(cText)
  ENDFUNC
ENDDEFINE
PRG

nested() {  # prefix suffix levels core: the core wrapped levels times
  awk -v p="$1" -v s="$2" -v n="$3" -v c="$4" 'BEGIN {
    for (i = 0; i < n; ++i) printf "%s", p; printf "%s", c; for (i = 0; i < n; ++i) printf "%s", s }'
}
chain() {  # levels: #define P1 1, then each P(k) (P(k-1)), and x = P(levels)
  awk -v n="$1" 'BEGIN { print "#define P1 1"; for (k = 2; k <= n; ++k) printf "#define P%d (P%d)\n", k, k - 1
    printf "x = P%d", n }'
}

# shape levels expected ways: `exact` is the value 1 alone; `deep` the value 1 or 103.
while read -r shape levels expected ways; do
  case $shape in
    subscript) nested 'a[' ']' "$levels" 1 > expr ;;
    sum) nested 'a[0 + ' ']' "$levels" 1 > expr ;;
    member_subscript) nested 'o.a[' ']' "$levels" 1 > expr ;;
    memvar_subscript) nested 'm.a[' ']' "$levels" 1 > expr ;;
    memvar_upper) nested 'M.a[' ']' "$levels" 1 > expr ;;
    memvar_arrow) nested 'M->a[' ']' "$levels" 1 > expr ;;
    memvar_sum) nested 'm.a[0 + ' ']' "$levels" 1 > expr ;;
    memvar_path) nested 'm.o.a[' ']' "$levels" 1 > expr ;;
    m_member) nested 'm.a[' '].v' "$levels" 1 > expr ;;
    m_call) nested 'm.a(' ').v' "$levels" 1 > expr ;;
    this_subscript) nested 'This.a[' ']' "$levels" 1 > expr ;;
    path) nested 'o.' '' "$levels" v > expr ;;
    defines) chain "$levels" > expr ;;
  esac
  for way in $ways; do
    # A program file and EXECSCRIPT take the statement `x = ...` (a chain of definitions is written
    # with it), EVALUATE and & the expression alone.
    case $shape/$way in
      defines/*|*/evaluate|*/macro|*/thread|*/method) cp expr expr.txt ;;
      *) { printf 'x = '; cat expr; } > expr.txt ;;
    esac
    if [ "$way" = file ]; then
      { echo 'PRIVATE a, o, p, m, x'; echo "$setup"; cat expr.txt; echo
        echo '? "value", x'; echo 'o.o = .NULL.'; } > program.prg
      timeout $limit "$qzsh" program.prg > out 2> err < /dev/null
    else
      timeout $limit "$qzsh" runner.prg "$way" > out 2> err < /dev/null
    fi
    status=$?
    result=$(cat out)
    what="$shape, $levels levels, $way"
    if [ "$status" = 124 ]; then
      fail "$what: still running after $limit s"
    elif [ "$way" = file ] && [ "$status" = 103 ]; then
      [ "$expected" = deep ] && [ ! -s out ] && head -n 1 err | grep -q '^([A-Za-z]* error) 103 - ' ||
        fail "$what: status 103, output $(head -c 300 out) $(head -c 300 err)"
    elif [ "$status" != 0 ] || [ -s err ]; then
      fail "$what: status $status: $(head -c 300 out) $(head -c 300 err)"
    elif [ "$result" != "value 1" ] && { [ "$expected" != deep ] || [ "$result" != "error 103" ]; }; then
      fail "$what: '$(head -c 300 out)', expected the value 1$([ "$expected" = deep ] && echo ' or 103')"
    fi
  done
done <<'TABLE'
subscript 12 exact file execscript evaluate macro thread
subscript 1000 deep file execscript evaluate macro thread
subscript 3000 deep file execscript evaluate macro thread
sum 12 exact file execscript evaluate macro thread
sum 1000 deep file execscript evaluate macro thread
member_subscript 12 exact file execscript evaluate macro thread
member_subscript 1000 deep file execscript evaluate macro thread
memvar_subscript 12 exact file execscript evaluate macro thread
memvar_subscript 1000 deep file execscript evaluate macro thread
memvar_subscript 3000 deep file execscript evaluate macro thread
memvar_upper 12 exact file evaluate
memvar_upper 1000 deep file execscript evaluate macro thread
memvar_arrow 12 exact file evaluate
memvar_arrow 1000 deep file execscript evaluate macro thread
memvar_sum 12 exact file execscript evaluate macro thread
memvar_sum 1000 deep file execscript evaluate macro thread
memvar_path 12 exact file execscript evaluate macro thread
memvar_path 1000 deep file execscript evaluate macro thread
m_member 12 exact file execscript evaluate macro thread
m_member 1000 deep file execscript evaluate macro thread
m_call 12 exact file execscript evaluate macro thread
m_call 1000 deep file execscript evaluate macro thread
this_subscript 12 exact method
this_subscript 1000 deep method
path 12 exact file execscript evaluate macro thread
path 1000 deep file execscript evaluate macro thread
path 50000 deep file execscript evaluate macro thread
defines 12 exact file execscript
defines 20000 deep file execscript
TABLE

# Brackets still open text literals where an operand starts, beside subscripts and paths.
cat > texts.prg <<'PRG'
LOCAL a[2], o
a[1] = 10
a[2] = "y"
o = CREATEOBJECT("Empty")
ADDPROPERTY(o, "a[2]")
o.a[2] = 20
? [a b], LEN([a[1])
x = [text]
? x
? a[1] + LEN([x]), [a[1] + [b]
? a[a[1] / 5] + [z], a [1]
? o.a[2] + a[1], o.a [2], [o.a[2]
PRG
cat > texts.expected <<'OUT'
a b 3
text
11 a[1b
yz 10
30 20 o.a[2
OUT
"$qzsh" texts.prg > out 2> err < /dev/null
status=$?
if [ "$status" != 0 ] || ! cmp -s out texts.expected || [ -s err ]; then
  fail "texts.prg: status $status:"; diff texts.expected out; cat err
fi
exit $failed
