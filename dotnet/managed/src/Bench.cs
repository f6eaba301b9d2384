// References the benchmarks measure the connector against, in the same
// run: the same work done by plain C#.
using System;
using System.Diagnostics;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Velisc.Runtime.Interop {

internal static unsafe class Bench {
  internal static void Fill(ManagedTable* m) {
    m->BenchAssemblyNames = &BenchAssemblyNames;
    m->BenchDecimalOfScaled = &BenchDecimalOfScaled;
    m->BenchInvoke = &BenchInvoke;
    m->ToNetOnly = &ToNetOnly;
    m->BenchRuntimeCall = &BenchRuntimeCall;
    m->BenchDecimalOne = &BenchDecimalOne;
    m->ToNetDecimal = &ToNetDecimal;
  }

  // Where the one-value entries leave their decimal, so that no compiler
  // drops the work.
  static decimal s_decimal;

  static long Elapsed(Stopwatch watch) =>
      (long)(watch.ElapsedTicks * (1e9 / Stopwatch.Frequency));

  // Nanoseconds of AssemblyName.GetAssemblyName over every *.dll of a
  // folder tree.
  [UnmanagedCallersOnly]
  static long BenchAssemblyNames(char* folder) {
    try {
      var watch = Stopwatch.StartNew();
      foreach (string file in Directory.EnumerateFiles(Native.In(folder), "*.dll",
                                                       SearchOption.AllDirectories)) {
        try { AssemblyName.GetAssemblyName(file); } catch { }
      }
      return Elapsed(watch);
    } catch {
      return -1;
    }
  }

  // Nanoseconds of n decimals built from an amount times 10^6 (the
  // currency's scaled integer) with the decimal's own constructor: its
  // 96-bit magnitude, sign and scale 6, as plain C# builds it; each kept
  // as the one-value entries keep theirs.
  [UnmanagedCallersOnly]
  static long BenchDecimalOfScaled(long scaled, int n) {
    try {
      bool negative = scaled < 0;
      ulong magnitude = negative ? unchecked((ulong)(-scaled)) : (ulong)scaled;
      var watch = Stopwatch.StartNew();
      for (int i = 0; i < n; ++i) {
        s_decimal = new decimal(unchecked((int)(uint)magnitude),
                                unchecked((int)(uint)(magnitude >> 32)), 0, negative, 6);
      }
      return Elapsed(watch);
    } catch {
      return -1;
    }
  }

  // Nanoseconds of n calls of a method taking one Int32: through
  // MethodInfo.Invoke (mode 0) or a delegate (mode 1).
  [UnmanagedCallersOnly]
  static long BenchInvoke(IntPtr methodId, IntPtr targetId, int n, int mode) {
    try {
      var m = Handles.Get<MethodInfo>(methodId);
      object target = Handles.Get(targetId);
      var args = new object[1];
      long sum = 0;
      var watch = Stopwatch.StartNew();
      if (mode == 0) {
        for (int i = 0; i < n; ++i) {
          args[0] = i;
          sum += (int)m.Invoke(target, args);
        }
      } else {
        var f = (Func<int, int>)m.CreateDelegate(typeof(Func<int, int>), target);
        watch.Restart();
        for (int i = 0; i < n; ++i) sum += f(i);
      }
      long ns = Elapsed(watch);
      GC.KeepAlive(sum);
      return ns;
    } catch {
      return -1;
    }
  }

  [UnmanagedCallersOnly]
  static long BenchRuntimeCall(int n, int mode) {
    try {
      long sum = 0;
      if (mode == 0) {
        Velisc.Runtime.ExecutionContext global =
            Velisc.Runtime.Environment.GetGlobalExecutionContext();
        global.ExecuteProcedure("Empty", null, null);  // first call out of the timing
        var watch = Stopwatch.StartNew();
        for (int i = 0; i < n; ++i) global.ExecuteProcedure("Empty", null, null);
        return Elapsed(watch);
      } else {
        Velisc.Runtime.Host.VR_Rien(0);
        var watch = Stopwatch.StartNew();
        for (int i = 0; i < n; ++i) sum += Velisc.Runtime.Host.VR_Rien(i);
        long ns = Elapsed(watch);
        GC.KeepAlive(sum);
        return ns;
      }
    } catch {
      return -1;
    }
  }

  // One decimal of an amount times 10^6 (the currency's scaled integer)
  // built with the decimal's constructor: boxed and dropped as ToNetOnly
  // drops its object (boxed 1), or kept unboxed as ToNetDecimal keeps it.
  [UnmanagedCallersOnly]
  static int BenchDecimalOne(long scaled, int boxed) {
    try {
      bool negative = scaled < 0;
      ulong magnitude = negative ? unchecked((ulong)(-scaled)) : (ulong)scaled;
      var d = new decimal(unchecked((int)(uint)magnitude), unchecked((int)(uint)(magnitude >> 32)),
                          0, negative, 6);
      if (boxed != 0) {
        object o = d;
        GC.KeepAlive(o);
      } else {
        s_decimal = d;
      }
      return 0;
    } catch {
      return 3;
    }
  }

  // A host value as a call through a stub reads it for a Decimal
  // parameter (no box), kept.
  [UnmanagedCallersOnly]
  static int ToNetDecimal(BridgeValue* value) {
    try {
      s_decimal = Stub.ReadDecimal(value, 0);
      return 0;
    } catch {
      return 3;
    }
  }

  // Converts a host value to .NET and drops it (the one-way cost).
  [UnmanagedCallersOnly]
  static int ToNetOnly(BridgeValue* value) {
    try {
      object o = CConversion.PVoid2NetObject(value, null, out bool ok);
      GC.KeepAlive(o);
      return ok ? 0 : 3;
    } catch {
      return 3;
    }
  }
}

}  // namespace Velisc.Runtime.Interop
