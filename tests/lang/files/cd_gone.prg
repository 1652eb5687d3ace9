* CD with a relative path once the current directory is gone (removed meanwhile): there is no
* path to start from, so it fails (202, naming the path) rather than starting from the root (where
* "usr" would have been found). An absolute path still works.
LOCAL cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_cd_gone_" + SYS(3)
MKDIR (cDir)
CD &cDir
RUN rmdir &cDir
TRY
  CD usr
  ? "now in", CURDIR()
CATCH TO e
  ? "CD", e.ErrorNo, e.Message
ENDTRY
CD &cHome
? CURDIR() == cHome

* The interactive shell whose current directory is removed under it goes on: its prompt shows no
* directory (building the prompt ended the process before).
LOCAL q, cmd
q = "'"
cDir = ADDBS(SYS(2023)) + "qz_cd_gone_shell_" + SYS(3)
MKDIR (cDir)
cmd = 'sh -c "printf ' + q + 'CD ' + cDir + '\nRUN rmdir ' + cDir + '\n? [alive]\n' + q + ' | ' + CUREXE() + ;
  ' 2>&1 | grep -c alive"'
? EXEC(cmd), DIRECTORY(cDir)
