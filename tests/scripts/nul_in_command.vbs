' A NUL inside a command line is refused: the program would get a word cut short.
On Error Resume Next
r = Shell.Execute("/bin/echo a" & Chr(0) & "b", 16)
WScript.Echo "Shell.Execute", Hex(Err.Number)
Err.Clear
Set sh = CreateObject("WScript.Shell")
sh.Run "/bin/echo a" & Chr(0) & "b", 0, True
WScript.Echo "Run", Err.Number
Err.Clear
Set e = sh.Exec("/bin/echo a" & Chr(0) & "b")
WScript.Echo "Exec", Err.Number, IsEmpty(e)
