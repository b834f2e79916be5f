' Reading standard input through the TextStream.
Set input = WScript.StdIn
WScript.Echo "first 3: [" & input.Read(3) & "] column " & input.Column
input.Skip 2
WScript.Echo "rest of line 1: [" & input.ReadLine & "] line " & input.Line
WScript.Echo "at end of line " & input.AtEndOfLine
input.SkipLine
Do While Not input.AtEndOfStream
    n = input.Line
    WScript.Echo n & ": " & input.ReadLine
Loop
WScript.Echo "at end " & input.AtEndOfStream
On Error Resume Next
input.ReadLine
WScript.Echo "past the end: " & Err.Number & " " & Err.Description
