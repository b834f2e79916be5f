' WScript.Echo and the standard streams.
WScript.Echo
WScript.Echo "one"
WScript.Echo "two", "parts"
WScript.Echo 1, 2.5, True, False, Null, Empty, "end"
WScript.Echo CLng(-7), "", "after an empty text"
Set out = WScript.StdOut
out.Write "a"
out.Write "b"
WScript.Echo
out.WriteLine "line " & out.Line
out.Write "xyz"
out.WriteLine " column was " & out.Column
out.WriteBlankLines 2
WScript.StdErr.WriteLine "to standard error"
WScript.Echo TypeName(out), WScript.ScriptName, WScript.Version, WScript.Name
WScript.Echo "full name ends with script: " & (Right(WScript.ScriptFullName, 17) = "/wscript_echo.vbs")
On Error Resume Next
out.ReadLine
WScript.Echo "reading standard output: " & Err.Number & " " & Err.Description
Err.Clear
WScript.StdIn.Write "x"
WScript.Echo "writing standard input: " & Err.Number & " " & Err.Description
Err.Clear
WScript.Echo Array(1, 2)
WScript.Echo "echo of an array: " & Err.Number & " " & Err.Description
