cmd = "? 'module a:', helper(), EVALUATE('helper()')"
&cmd
FUNCTION helper
  RETURN "C"
ENDFUNC
