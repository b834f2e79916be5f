' Fills an array of 3,000 pseudo-random numbers and bubble-sorts it.
Const N = 3000
Dim a(2999), i, j, t, seed
seed = 12345
For i = 0 To N - 1
    seed = (seed * 1103 + 12345) Mod 65536
    a(i) = seed
Next
For i = 0 To N - 2
    For j = 0 To N - 2 - i
        If a(j) > a(j + 1) Then
            t = a(j)
            a(j) = a(j + 1)
            a(j + 1) = t
        End If
    Next
Next
Shell.Console.WriteLine a(0) & " " & a(N - 1)
