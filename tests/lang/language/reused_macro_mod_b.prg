cmd = "? 'module b:', helper(), EVALUATE('helper()')"
&cmd
FUNCTION helper
  RETURN "B"
ENDFUNC
