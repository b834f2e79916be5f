' Recursive Fibonacci: call overhead and integer arithmetic.
Function Fib(n)
    If n < 2 Then
        Fib = n
    Else
        Fib = Fib(n - 1) + Fib(n - 2)
    End If
End Function

Shell.Console.WriteLine Fib(30)
