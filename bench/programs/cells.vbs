' Builds a table row of one million cells: the page-building statement.
Dim s, i
s = ""
For i = 1 To 1000000
    s = s & "<td>" & i & "</td>"
Next
Shell.Console.WriteLine Len(s)
