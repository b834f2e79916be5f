' Ten million iterations of integer arithmetic in a counted loop.
Dim i, s
s = 0
For i = 1 To 10000000
    s = (s + i * 3) Mod 1000003
Next
Shell.Console.WriteLine s
