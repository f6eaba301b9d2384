// The makers of the SQL layer's objects the driver's manager may replace by
// its own kinds (columns, column items, descriptors, value converters), and
// the manager setting the SQL layer reads. The module's manager publishes
// one; without one the SQL layer makes its own plain objects.
#ifndef QG_DRIVER_SQL_OBJECT_FACTORY_H_
#define QG_DRIVER_SQL_OBJECT_FACTORY_H_

class CNAColumn;
class CNADescriptor;
class CNAItem;
class CNAValueConverter;

class NAObjectFactory {
 public:
  // Null: not made. Made objects carry no reference.
  virtual CNAColumn* pclNewColumn() = 0;
  virtual CNAItem* pclNewColumnItem() = 0;
  virtual CNADescriptor* pclNewDescriptorObject() = 0;
  virtual CNAValueConverter* pclNewValueConverterObject() = 0;
  // Whether connections are kept per host context (a copy into another
  // context takes copies of its connections).
  virtual bool bPerContextConnections() const = 0;

 protected:
  // Owned by whoever publishes it, never deleted through this interface.
  ~NAObjectFactory() = default;
};

// The process-wide factory; null when none. The publisher clears it
// (NAForgetObjectFactory) before the factory dies.
NAObjectFactory* NAGetObjectFactory();
void NASetObjectFactory(NAObjectFactory* factory);
// Clears the process-wide factory only when it is still this one.
void NAForgetObjectFactory(NAObjectFactory* factory);

#endif  // QG_DRIVER_SQL_OBJECT_FACTORY_H_
