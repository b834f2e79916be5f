#language JScript
// Recursive Fibonacci: call overhead and integer arithmetic.
function fib(n) {
    if (n < 2) return n;
    return fib(n - 1) + fib(n - 2);
}
Shell.Console.WriteLine(fib(30));
