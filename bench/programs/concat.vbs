' Builds a 1 MB string by appending 16 characters at a time.
Dim s, i
s = ""
For i = 1 To 65536
    s = s & "0123456789abcdef"
Next
Shell.Console.WriteLine Len(s)
