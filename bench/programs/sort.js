#language JScript
// Fills an array of 3,000 pseudo-random numbers and bubble-sorts it.
var n = 3000, a = new Array(n), seed = 12345, i, j, t;
for (i = 0; i < n; i++) {
    seed = (seed * 1103 + 12345) % 65536;
    a[i] = seed;
}
for (i = 0; i < n - 1; i++) {
    for (j = 0; j < n - 1 - i; j++) {
        if (a[j] > a[j + 1]) {
            t = a[j];
            a[j] = a[j + 1];
            a[j + 1] = t;
        }
    }
}
Shell.Console.WriteLine(a[0] + " " + a[n - 1]);
